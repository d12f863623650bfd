/*
 * Captures, at construction, the object each listed service (a module attribute) and each listed
 * method (a class attribute) holds, keeping those objects alive. Every later check compares by
 * identity against those kept objects. Lookups by name scan the lists in order and throw
 * logic_error for an unlisted name. still_own(self) checks the methods first, then the services.
 */
#include "common/originals.hpp"

#include <cstring>
#include <stdexcept>
#include <string>

namespace quorvex {

Originals::Originals(const std::vector<Service>& services, const std::vector<Method>& methods) {
    services_.reserve(services.size());
    for (const Service& s : services) services_.push_back({s.module, s.name, service(s.module, s.name)});
    methods_.reserve(methods.size());
    // Methods keep a null module; the class is read only here, so later checks find the name on
    // the type of `self`, not on `cls`.
    for (const Method& m : methods) methods_.push_back({nullptr, m.name, m.cls.attr(m.name)});
}

// The first entry with a matching name wins, so a duplicated name only ever yields its first
// entry.
const Originals::Kept& Originals::listed(const std::vector<Kept>& list, const char* name) const {
    for (const Kept& k : list)
        if (std::strcmp(k.name, name) == 0) return k;
    // A name the module did not list is a fault of the module, not of its caller.
    throw std::logic_error(std::string("not kept at load: ") + name);
}

bool Originals::method_on(py::handle self, const Kept& m) {
    // A method set on the instance itself comes before its class's.
    py::object attrs = attr_or(self, "__dict__", py::none());
    if (!attrs.is_none() && attrs.contains(m.name)) return false;
    // An override on a subclass gives another object and fails the check, even when it behaves the
    // same.
    return attr_or(py::type::of(self), m.name, py::none()).is(m.object);
}

bool Originals::still_own() const {
    for (const Kept& s : services_)
        if (!service(s.where, s.name).is(s.object)) return false;
    return true;
}

bool Originals::still_own(py::handle self) const {
    for (const Kept& m : methods_)
        if (!method_on(self, m)) return false;
    return still_own();
}

bool Originals::service_own(const char* name) const {
    const Kept& s = listed(services_, name);
    return service(s.where, s.name).is(s.object);
}

bool Originals::service_own(std::initializer_list<const char*> names) const {
    for (const char* name : names)
        if (!service_own(name)) return false;
    return true;
}

bool Originals::method_own(py::handle self, const char* name) const { return method_on(self, listed(methods_, name)); }

bool Originals::method_own(py::handle self, std::initializer_list<const char*> names) const {
    for (const char* name : names)
        if (!method_own(self, name)) return false;
    return true;
}

bool Originals::was(const char* name, py::handle value) const { return value.is(listed(services_, name).object); }

py::object Originals::replaced(const char* name) const {
    const Kept& s = listed(services_, name);
    py::object now = service(s.where, s.name);
    return now.is(s.object) ? py::object(py::none()) : now;
}

}  // namespace quorvex
