// quorvex._testkit: an extension built only for the tests; it exercises the
// binding toolkit and the core number text through the same code paths the
// real modules use.
#include <cmath>

#include "common/toolkit.hpp"
#include "core/labels.hpp"
#include "core/numtext.hpp"

namespace py = pybind11;
using namespace pybind11::literals;

void register_optsearch(py::module_& m);
void register_cutgraph(py::module_& m);
void register_counting(py::module_& m);
void register_class_tree(py::module_& m);
void register_draws(py::module_& m);
void register_shapefit(py::module_& m);
void register_glmfit(py::module_& m);
void register_simd(py::module_& m);

namespace {

double square(double x) { return x * x; }

py::object counter_init(py::object self, py::int_ start) {
    self.attr("count") = start;
    return py::none();
}

py::object counter_bump(py::object self, py::int_ by) {
    self.attr("count") = py::object(self.attr("count")) + by;
    return self.attr("count");
}

py::object counter_describe(py::object self) { return py::str("count={}").format(self.attr("count")); }

}  // namespace

PYBIND11_MODULE(_testkit, m) {
    quorvex::bind_messages();
    register_optsearch(m);
    register_cutgraph(m);
    register_counting(m);
    register_class_tree(m);
    register_draws(m);
    register_shapefit(m);
    register_glmfit(m);
    register_simd(m);

    m.def("square", &square, "x"_a);

    m.def("number_text", [](double v) { return quorvex::core::number_text(v); }, "v"_a);
    m.def("int_text", [](std::int64_t v) { return quorvex::core::number_text(v); }, "v"_a);
    m.def("number_texts", [](const quorvex::ArrayF64& values) {
        auto v = values.unchecked<1>();
        py::list out(v.shape(0));
        for (py::ssize_t i = 0; i < v.shape(0); ++i) out[i] = py::str(quorvex::core::number_text(v(i)));
        return out;
    });
    m.def("parse_number", [](const std::string& text) -> py::object {
        auto r = quorvex::core::parse_number(text);
        if (!r) return py::none();
        return py::float_(*r);
    });
    m.def("step_past", &quorvex::core::step_past, "v"_a, "delta"_a);

    quorvex::ClassBuilder(m, "Counter", "A counter whose state is its instance namespace.")
        .def("__init__", &counter_init, "start"_a = 0)
        .def("bump", &counter_bump, "by"_a = 1)
        .def("describe", &counter_describe);

    // Calls fn(); when it raises, the note is added to that exception.
    m.def("call_with_note", [](py::object fn, py::str note) {
        return quorvex::noted([&] { return fn(); }, [&] { return note; });
    });
    // A C++ error turned into a Python one that carries the note.
    m.def("fail_in_cpp_with_note", [](py::str note) {
        quorvex::noted([&]() -> py::object { throw py::value_error("bad value"); }, [&] { return note; });
    });
    m.def("lookup", [](const std::string& key) { return quorvex::msg(key); });
    m.def("lookup_format", [](const char* key, py::tuple values) { return quorvex::msg(key, values); });
    m.def("as_f64", [](py::object values, std::string what) { return quorvex::as_f64(values, what); }, "values"_a,
          "what"_a = "values");
    m.def("as_i64", [](py::object values) { return quorvex::as_i64(values, "values"); }, "values"_a);
    m.def("aligned_rows",
          [](py::object values, py::object data, bool unique_data_labels, bool as_series) {
              return quorvex::aligned_rows(values, data, "w", "x",
                                           {.unique_data_labels = unique_data_labels, .as_series = as_series});
          },
          "values"_a, "data"_a, "unique_data_labels"_a = false, "as_series"_a = false);
    m.def("weighted_rows", &quorvex::weighted_rows, "table"_a, "w"_a);
    // quietly(step): step is a callable, or the name of a C++ error it throws
    // ("bad_alloc", "runtime_error"). With `after`, the step cleans up after
    // that exception, raised first, which travels on (or the interrupt the
    // step raised, with that exception as its context).
    m.def("quietly", [](py::object step, py::object after) {
        auto run = [&] {
            if (!py::isinstance<py::str>(step)) return step();
            if (step.cast<std::string>() == "bad_alloc") throw std::bad_alloc();
            throw std::runtime_error("step failed");
        };
        if (after.is_none()) return quorvex::quietly(run);
        try {
            PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(after.ptr())), after.ptr());
            throw py::error_already_set();
        } catch (py::error_already_set&) {
            quorvex::quietly(run);
            quorvex::rethrow(std::current_exception());
        }
    }, "step"_a, "after"_a = py::none());
    // Raises the given C++ exception inside noted, which adds the note.
    m.def("cpp_error_with_note", [](const std::string& kind) {
        quorvex::noted(
            [&]() -> py::object {
                if (kind == "bad_alloc") throw std::bad_alloc();
                if (kind == "out_of_range") throw std::out_of_range("past the end");
                if (kind == "label") quorvex::core::read_interval("[1;2)");
                if (kind == "empty label") quorvex::core::first_char("  ");
                if (kind == "nul label") quorvex::core::read_interval(std::string("[1,2\0x)", 7));
                throw std::runtime_error("plain");
            },
            [&] { return py::str("noted"); });
    });
    m.def("write_atomic", [](py::object path, py::bytes data, bool fail) {
        quorvex::atomic_write(path, [&](const py::str& tmp) {
            py::object f = py::module_::import("builtins").attr("open")(tmp, "wb");
            f.attr("write")(data);
            f.attr("close")();
            if (fail) throw py::value_error("writer failed");
        });
    }, "path"_a, "data"_a, "fail"_a = false);
    // Writes datas[k] to paths[k] as one set of files.
    m.def("write_atomic_all", [](py::list paths, py::list datas) {
        std::vector<py::object> targets;
        for (py::handle p : paths) targets.push_back(py::reinterpret_borrow<py::object>(p));
        quorvex::atomic_write_all(targets, [&](std::size_t k, const py::str& tmp) {
            py::object f = py::module_::import("builtins").attr("open")(tmp, "wb");
            f.attr("write")(datas[k]);
            f.attr("close")();
        });
    }, "paths"_a, "datas"_a);
}
