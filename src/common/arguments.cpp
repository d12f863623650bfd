#include "common/arguments.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace quorvex {

namespace {

namespace detail = pybind11::detail;

// The binding library's dispatch of one call (vectorcall form).
using Dispatch = PyObject* (*)(PyObject*, PyObject* const*, size_t, PyObject*);

// This extension's own copy of the library's dispatch, and the functions
// whose records it serves are answered through `guarded`.
Dispatch library_dispatch = nullptr;

// ---------------------------------------------------------------- the signature

// One parameter as the function's signature text shows it.
struct Param {
    std::string name;
    std::string annotation;  // empty where none is shown
    bool has_default = false;
    bool star_args = false, star_kwargs = false;
};

struct Signature {
    std::vector<Param> params;
    std::size_t positional = 0;  // parameters that may be given by position (before '*' or '*args')
    std::size_t first_keyword = 0;  // parameters before it may not be given by name ('/')
    bool any_args = false, any_kwargs = false;
};

// The parameter texts of "(a: int, b: str = 'x, y', *, c: object = [1, 2]) -> R",
// split at the top-level commas (brackets and quoted texts kept whole).
std::vector<std::string> parameter_texts(std::string_view sig) {
    std::vector<std::string> out;
    if (sig.empty() || sig.front() != '(') return out;
    int depth = 0;
    char quote = 0;
    std::string cur;
    for (std::size_t i = 1; i < sig.size(); ++i) {
        const char c = sig[i];
        if (quote) {
            cur += c;
            if (c == '\\' && i + 1 < sig.size()) {
                cur += sig[++i];
            } else if (c == quote) {
                quote = 0;
            }
            continue;
        }
        if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '(' || c == '[' || c == '{') {
            ++depth;
        } else if (c == ']' || c == '}') {
            --depth;
        } else if (c == ')') {
            if (depth == 0) break;
            --depth;
        } else if (c == ',' && depth == 0) {
            out.push_back(cur);
            cur.clear();
            continue;
        }
        cur += c;
    }
    out.push_back(cur);
    for (auto& t : out) {
        const auto first = t.find_first_not_of(' ');
        t = first == std::string::npos ? std::string() : t.substr(first);
    }
    if (out.size() == 1 && out[0].empty()) out.clear();
    return out;
}

// The annotation part "int", "str | None" of "name: int = 3": up to the
// default's " = " at the top level.
std::string annotation_of(const std::string& rest) {
    int depth = 0;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        const char c = rest[i];
        if (c == '[' || c == '(' || c == '{') ++depth;
        if (c == ']' || c == ')' || c == '}') --depth;
        if (depth == 0 && rest.compare(i, 3, " = ") == 0) return rest.substr(0, i);
    }
    return rest;
}

Signature parse_signature(const detail::function_record* rec) {
    Signature s;
    bool keyword_only = false;
    for (const std::string& text : parameter_texts(rec->signature ? rec->signature : "")) {
        if (text == "/") {
            s.first_keyword = s.params.size();
            continue;
        }
        if (text == "*") {
            keyword_only = true;
            continue;
        }
        Param p;
        const auto colon = text.find(": ");
        const auto eq = text.find(" = ");
        p.name = text.substr(0, std::min(colon, eq));
        if (colon != std::string::npos && (eq == std::string::npos || colon < eq))
            p.annotation = annotation_of(text.substr(colon + 2));
        p.has_default = eq != std::string::npos;
        if (p.name.rfind("**", 0) == 0) {
            p.star_kwargs = true;
            p.name = p.name.substr(2);
            s.any_kwargs = true;
        } else if (p.name.rfind('*', 0) == 0) {
            p.star_args = true;
            p.name = p.name.substr(1);
            s.any_args = true;
            keyword_only = true;
        } else if (!keyword_only) {
            s.positional = s.params.size() + 1;
        }
        s.params.push_back(std::move(p));
    }
    return s;
}

// ---------------------------------------------------------------- judging a value

// The alternatives "a", "b" of "a | b", at the top level.
std::vector<std::string> alternatives(const std::string& annotation) {
    std::vector<std::string> out;
    int depth = 0;
    std::size_t from = 0;
    for (std::size_t i = 0; i < annotation.size(); ++i) {
        const char c = annotation[i];
        if (c == '[' || c == '(') ++depth;
        if (c == ']' || c == ')') --depth;
        if (depth == 0 && annotation.compare(i, 3, " | ") == 0) {
            out.push_back(annotation.substr(from, i - from));
            from = i + 3;
        }
    }
    out.push_back(annotation.substr(from));
    return out;
}

bool is_number_hint(const std::string& a) { return a == "typing.SupportsFloat" || a == "float"; }
bool is_whole_hint(const std::string& a) {
    return a == "typing.SupportsInt" || a == "int" || a == "typing.SupportsIndex";
}

enum class Fit { yes, no, unknown };

// Whether the binding library takes `value` for one alternative, judged by
// the library's own converters for the plain kinds.
Fit fits_one(py::handle value, const std::string& a, bool convert) {
    if (a.empty() || a == "object" || a == "typing.Any" || a == "Any") return Fit::yes;
    if (a == "None") return value.is_none() ? Fit::yes : Fit::no;
    auto loads = [&](auto caster) { return caster.load(value, convert) ? Fit::yes : Fit::no; };
    if (is_number_hint(a)) return loads(detail::make_caster<double>());
    if (is_whole_hint(a)) return loads(detail::make_caster<long long>());
    if (a == "bool") return loads(detail::make_caster<bool>());
    if (a == "str") return loads(detail::make_caster<std::string>());
    for (const char* builtin : {"list", "dict", "tuple", "set", "bytes"}) {
        if (a == builtin)
            return py::isinstance(value, py::module_::import("builtins").attr(builtin)) ? Fit::yes : Fit::no;
    }
    return Fit::unknown;
}

Fit fits(py::handle value, const std::string& annotation, bool convert) {
    Fit verdict = Fit::no;
    for (const std::string& a : alternatives(annotation)) {
        const Fit f = fits_one(value, a, convert);
        if (f == Fit::yes) return Fit::yes;
        if (f == Fit::unknown) verdict = Fit::unknown;
    }
    return verdict;
}

// What an annotation asks for, in words: "a number or None".
py::str kind_words(const std::string& annotation) {
    std::vector<std::string> alts = alternatives(annotation);
    bool number = false;
    for (const auto& a : alts) number = number || is_number_hint(a);
    std::vector<std::string> words;
    auto add = [&](const std::string& w) {
        for (const auto& have : words)
            if (have == w) return;
        words.push_back(w);
    };
    for (const auto& a : alts) {
        if (is_number_hint(a) || (number && a == "typing.SupportsIndex")) {
            add(py::str(msg("4567")));
        } else if (is_whole_hint(a)) {
            add(py::str(msg("4568")));
        } else if (a == "bool") {
            add(py::str(msg("4569")));
        } else if (a == "str") {
            add(py::str(msg("4570")));
        } else {
            add(a);
        }
    }
    const std::string between = py::str(msg("4571"));
    std::string joined;
    for (std::size_t k = 0; k < words.size(); ++k) joined += (k ? between : "") + words[k];
    return py::str(joined);
}

// A value as a message shows it: its repr, cut short when long.
py::str shown(py::handle value) {
    constexpr std::size_t kLongest = 80;
    std::string text;
    if (!quietly([&] { text = py::repr(value).cast<std::string>(); })) text = "?";
    if (text.size() > kLongest) text = text.substr(0, kLongest - 3) + "...";
    return py::str(text);
}

py::str type_shown(py::handle value) { return py::str(py::type::handle_of(value).attr("__name__")); }

// The name a message gives the function: "freq_cut()", "LogisticReg.fit()",
// "LogisticReg()" for the constructor.
py::str function_shown(const detail::function_record* rec) {
    std::string name = rec->name ? rec->name : "?";
    if (rec->is_method && rec->scope) {
        std::string owner;
        quietly([&] { owner = py::str(rec->scope.attr("__name__")).cast<std::string>(); });
        if (!owner.empty()) {
            if (name == "_init" || name == "__init__") return py::str(owner + "()");
            name = owner + "." + name;
        }
    }
    return py::str(name + "()");
}

// The TypeError text for a call the function could not take: which argument
// and why, from the signature and the values given.
py::str explain(const detail::function_record* rec, PyObject* const* args, std::size_t n, PyObject* kwnames) {
    const Signature s = parse_signature(rec);
    const py::str fn = function_shown(rec);
    // self is given by position to a method; messages count the arguments a user gives.
    const std::size_t self = rec->is_method && !s.params.empty() && s.params[0].name == "self" ? 1 : 0;
    std::vector<PyObject*> given(s.params.size(), nullptr);
    if (n > s.positional && !s.any_args)
        return msgf("4562", fn, py::int_(s.positional - self), py::int_(n - self));
    for (std::size_t k = 0; k < n && k < s.positional; ++k) given[k] = args[k];
    const std::size_t named = kwnames ? static_cast<std::size_t>(PyTuple_GET_SIZE(kwnames)) : 0;
    for (std::size_t j = 0; j < named; ++j) {
        py::handle key = PyTuple_GET_ITEM(kwnames, static_cast<Py_ssize_t>(j));
        const std::string name = py::str(key);
        std::size_t at = s.params.size();
        for (std::size_t k = s.first_keyword; k < s.params.size(); ++k)
            if (!s.params[k].star_args && !s.params[k].star_kwargs && s.params[k].name == name) at = k;
        if (at == s.params.size()) {
            if (s.any_kwargs) continue;
            return msgf("4561", fn, py::repr(key));
        }
        if (given[at]) return msgf("4560", fn, py::repr(key));
        given[at] = args[n + j];
    }
    for (std::size_t k = self; k < s.params.size(); ++k) {
        const Param& p = s.params[k];
        if (!given[k] && !p.has_default && !p.star_args && !p.star_kwargs)
            return msgf("4563", fn, py::repr(py::str(p.name)));
    }
    auto convert_of = [&](const std::string& name) {
        for (const auto& a : rec->args)
            if (a.name && name == a.name) return static_cast<bool>(a.convert);
        return true;
    };
    auto wrong = [&](std::size_t k) {
        const Param& p = s.params[k];
        return msgf("4559", fn, py::str(p.name), kind_words(p.annotation), shown(given[k]), type_shown(given[k]));
    };
    std::size_t unsure = s.params.size();
    for (std::size_t k = self; k < s.params.size(); ++k) {
        if (!given[k] || s.params[k].star_args || s.params[k].star_kwargs) continue;
        const Fit f = fits(given[k], s.params[k].annotation, convert_of(s.params[k].name));
        if (f == Fit::no) return wrong(k);
        if (f == Fit::unknown && unsure == s.params.size()) unsure = k;
    }
    if (unsure < s.params.size()) return wrong(unsure);
    py::list names;
    for (std::size_t k = self; k < s.params.size(); ++k) names.append(py::str(s.params[k].name));
    return msgf("4566", fn, py::str(", ").attr("join")(names));
}

// The library's text for a call no overload of the function could take.
bool library_refusal(const detail::function_record* rec, py::handle error) {
    if (!rec->name) return false;
    std::string text;
    if (!quietly([&] { text = py::str(error).cast<std::string>(); })) return false;
    const std::string head = std::string(rec->name) + "(): incompatible ";
    return text.rfind(head, 0) == 0;
}

// The refusal of a call the library could not take, in our words (the
// library's TypeError is pending).
PyObject* refuse(PyObject* self, PyObject* const* args, size_t nargsf, PyObject* kwnames) {
    const detail::function_record* rec = detail::function_record_ptr_from_PyObject(self);
    if (!rec) return nullptr;
    py::error_already_set refused;
    if (!library_refusal(rec, refused.value())) {
        refused.restore();
        return nullptr;
    }
    py::object text;
    const std::size_t n = static_cast<std::size_t>(PyVectorcall_NARGS(nargsf));
    if (!quietly([&] { text = explain(rec, args, n, kwnames); }))
        text = msgf("4566", py::str(rec->name ? rec->name : "?") + py::str("()"), py::str("?"));
    PyErr_SetObject(PyExc_TypeError, text.ptr());
    return nullptr;
}

PyObject* guarded(PyObject* self, PyObject* const* args, size_t nargsf, PyObject* kwnames) {
    // An interrupt that a clean-up of the caller's holds waits on meanwhile;
    // one that a clean-up of this call met ends it (end_of_call).
    PyObject* earlier = take_waiting_interrupt();
    PyObject* result = library_dispatch(self, args, nargsf, kwnames);
    if (result || !PyErr_ExceptionMatches(PyExc_TypeError)) return end_of_call(result, earlier);
    // The interpreter calls this function itself: no C++ exception may leave
    // it. An interrupt, an exit or memory running out while the refusal is
    // explained (a value's repr, a message) is raised in its place.
    try {
        result = refuse(self, args, nargsf, kwnames);
    } catch (...) {
        set_error_from_current();
        result = nullptr;
    }
    return end_of_call(result, earlier);
}

// ---------------------------------------------------------------- the walk

// This extension's copy of the library's dispatch: that of a function made here.
Dispatch own_dispatch() {
    py::cpp_function probe([] {});
    py::handle f = detail::get_function(probe);
    return reinterpret_cast<Dispatch>(reinterpret_cast<void (*)()>(PyCFunction_GET_FUNCTION(f.ptr())));
}

// Routes a function of this extension through `guarded`.
void guard_function(py::handle value) {
    py::handle f = detail::get_function(value);
    if (!f || !PyCFunction_Check(f.ptr())) return;
    PyObject* owner = PyCFunction_GET_SELF(f.ptr());
    if (!owner || !detail::function_record_ptr_from_PyObject(owner)) return;
    PyMethodDef* def = reinterpret_cast<PyCFunctionObject*>(f.ptr())->m_ml;
    if (reinterpret_cast<Dispatch>(reinterpret_cast<void (*)()>(def->ml_meth)) != library_dispatch) return;
    def->ml_meth = reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&guarded));
}

void guard_namespace(py::handle ns, const py::object& module_name, int depth) {
    for (auto item : py::reinterpret_borrow<py::dict>(ns)) {
        py::handle value = item.second;
        if (PyType_Check(value.ptr())) {
            // A class defined by this module: its methods, static methods and
            // nested classes.
            if (depth > 2 || !has_attr(value, "__module__") || !module_name.equal(value.attr("__module__")))
                continue;
            guard_namespace(value.attr("__dict__").attr("copy")(), module_name, depth + 1);
            continue;
        }
        if (py::isinstance<py::staticmethod>(value)) value = value.attr("__func__");
        guard_function(value);
    }
}

// A keyword the C++ code passes and the caller's settings pass again, and a
// value the C++ code cannot read as the type it needs: TypeErrors of ours.
void translate(std::exception_ptr p) {
    try {
        if (p) std::rethrow_exception(p);
    } catch (const py::cast_error& e) {
        const std::string text = e.what();
        // "Unable to cast Python instance of type <class 'int'> to C++ type ..."
        std::string kind = "?";
        const std::string open = "<class '";
        const auto at = text.find(open);
        if (at != std::string::npos) {
            const auto end = text.find('\'', at + open.size());
            if (end != std::string::npos) kind = text.substr(at + open.size(), end - at - open.size());
        }
        const std::string call_arg = "Unable to convert call argument '";
        if (text.rfind(call_arg, 0) == 0) {
            const auto end = text.find('\'', call_arg.size());
            raise(PyExc_TypeError, msgf("4565", py::str(text.substr(call_arg.size(), end - call_arg.size()))));
        }
        raise(PyExc_TypeError, msgf("4564", py::str(kind)));
    } catch (const py::type_error& e) {
        const std::string text = e.what();
        const std::string head = "Got multiple values for keyword argument '";
        if (text.rfind(head, 0) != 0) throw;
        const auto end = text.rfind('\'');
        const std::string name = end > head.size() ? text.substr(head.size(), end - head.size()) : "?";
        raise(PyExc_TypeError, msgf("4572", py::repr(py::str(name))));
    }
}

}  // namespace

void guard_arguments(py::module_& m) {
    if (!library_dispatch) {
        library_dispatch = own_dispatch();
        py::register_local_exception_translator([](std::exception_ptr p) {
            try {
                translate(p);
            } catch (py::error_already_set& e) {
                e.restore();
            }
        });
    }
    guard_namespace(m.attr("__dict__").attr("copy")(), m.attr("__name__"), 0);
}

}  // namespace quorvex
