/*
 * Reads and writes a flow's pickled step files and builds report paths. A step file holds two
 * pickles: the step's object, then the file's own base name. dump_step_file writes both into a
 * temporary file that write_step_file moves into place through atomic_write, and read_step_file
 * reads them back, treating a missing second pickle as no name. restore_step_file checks the
 * object's form against the expected Kept and the stored name against the path.
 */
#include "flows/step_files.hpp"

#include <string>
#include <utility>

#include "common/kinds.hpp"
#include "flows/services.hpp"
#include "flows/slices.hpp"

namespace quorvex::flows {

namespace {

py::object file_name(const py::object& path) {
    // fspath comes first, so path-like objects as well as strings yield the base name that is
    // written and compared.
    return py::module_::import("os").attr("path").attr("basename")(py::module_::import("os").attr("fspath")(path));
}

// What a step file holds (the module's pickle): its object, and the name it
// was written under (None in a file without one). The file is closed after.
std::pair<py::object, py::object> read_step_file(const char* module, const py::object& path) {
    py::object file = builtin("open")(path, "rb");
    py::object value, written_as = py::none();
    // On any exception the file is closed and the error rethrown; otherwise it is closed after
    // both reads.
    try {
        py::object load = service(module, "pickle").attr("load");
        value = load(file);
        // A second load that hits end of file means the file carries no name; any other failure of
        // that load propagates.
        try {
            written_as = load(file);
        } catch (py::error_already_set& e) {
            if (!e.matches(PyExc_EOFError)) throw;
        }
    } catch (...) {
        file.attr("close")();
        throw;
    }
    file.attr("close")();
    return {value, written_as};
}

bool mapping_or_none(py::handle v) { return v.is_none() || is_mapping(v); }

// A tuple of `count` mappings (each may be None), or at least `count` items
// of which the first `count` are mappings when not `exact`.
bool mappings(const py::object& value, std::size_t count, bool exact = true) {
    if (!py::isinstance<py::tuple>(value)) return false;
    const std::size_t n = py::len(value);
    // exact demands that length itself; otherwise items after the first count go unchecked, as
    // first_pair needs.
    if (exact ? n != count : n < count) return false;
    for (std::size_t k = 0; k < count; ++k)
        if (!mapping_or_none(py::tuple(value)[k])) return false;
    return true;
}

// Whether `value` has the form of what the step file keeps; the key of its
// description in the messages otherwise.
const char* form_error(const py::object& value, Kept kept) {
    switch (kept) {
        case Kept::data_sets:
            if (!is_mapping(value)) return "4041";
            // Every table of every data use must be a DataFrame; one bad entry fails the whole
            // file with the same key.
            for (const auto& [use, sets] : items_of(value)) {
                if (!is_mapping(sets)) return "4041";
                for (const auto& [name, table] : items_of(sets))
                    if (!is_frame(table)) return "4041";
            }
            return nullptr;
        case Kept::mapping:
            return is_mapping(value) ? nullptr : "4042";
        case Kept::pair:
            return mappings(value, 2) ? nullptr : "4043";
        case Kept::first_pair:
            return mappings(value, 2, false) ? nullptr : "4043";
        case Kept::four:
            return mappings(value, 4) ? nullptr : "4044";
        case Kept::model:
            // A model is judged only by having in_vars and del_reasons, not by its type.
            return has_attr(value, "in_vars") && has_attr(value, "del_reasons") ? nullptr : "4045";
        case Kept::table:
            return is_frame(value) ? nullptr : "4046";
    }
    return nullptr;
}

}  // namespace

py::object restore_step_file(const char* module, const py::object& path, Kept kept, const py::object& redo) {
    auto [value, written_as] = noted([&] { return read_step_file(module, path); },
                                     [&] { return msgf("4029", py::repr(path), redo); });
    if (const char* key = form_error(value, kept))
        raise(PyExc_ValueError,
              msgf("4030", py::repr(path), msg(key), py::type::handle_of(value).attr("__name__"), redo));
    // The name is compared only when it is text. 5_optbins.pkl holding the name 2_freqbins.pkl is
    // refused, while a file with no name passes on its form alone.
    if (py::isinstance<py::str>(written_as) && !written_as.equal(file_name(path)))
        raise(PyExc_ValueError, msgf("4050", py::repr(path), py::repr(written_as), redo));
    return value;
}

void dump_step_file(const char* module, const py::object& file, const py::object& value, const py::object& path) {
    py::object out = builtin("open")(file, "wb");
    try {
        py::object pickle = service(module, "pickle");
        pickle.attr("dump")(value, out);
        // The name written is that of the final path, not the temporary file, so restore compares
        // against the name the file has after the move.
        out.attr("write")(pickle.attr("dumps")(file_name(path)));
    } catch (...) {
        out.attr("close")();
        throw;
    }
    out.attr("close")();
}

py::str report_file(const py::object& work_space, const py::object& model_name, const char* suffix) {
    py::str model = py::str(model_name);
    // A slash, backslash or '..' anywhere in the name is refused, so 'a..b' is refused as well as
    // '../x'.
    for (const char* bad : {"/", "\\", ".."})
        if (model.contains(py::str(bad))) raise(PyExc_ValueError, msgf("3563", py::repr(model)));
    // str() is applied to work_space and model_name, so path-like or numeric values are accepted;
    // the separator is always a forward slash.
    return py::str(py::str(work_space) + py::str("/") + model + py::str(suffix));
}

void write_step_file(const char* module, const py::object& path, const py::object& value) {
    atomic_write(path, [&](const py::str& tmp) { dump_step_file(module, tmp, value, path); });
}

std::vector<py::object> unpacked(const py::object& value, std::size_t count) {
    // tuple() accepts any iterable, so lists unpack as tuples do; a value that is not iterable
    // raises tuple()'s TypeError.
    py::tuple items = builtin("tuple")(value);
    if (items.size() != count) {
        // The words of Python's own `a, b = value`.
        const char* how = items.size() < count ? "not enough" : "too many";
        raise(PyExc_ValueError, py::str(std::string(how) + " values to unpack (expected " + std::to_string(count) +
                                        ", got " + std::to_string(items.size()) + ")"));
    }
    std::vector<py::object> out;
    for (py::handle item : items) out.push_back(py::reinterpret_borrow<py::object>(item));
    return out;
}

}  // namespace quorvex::flows
