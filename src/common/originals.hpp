// What a fast path stands in for, kept as loading found it: services (a
// module's attributes, read through `service`) and methods (a class's
// attributes). A module builds one per fast path when it loads and asks it,
// once per call, whether all of it is still its own: user code that replaces
// a service on its module, overrides a method on a subclass or sets one on
// an instance is then obeyed by the plain path, which calls them.
#pragma once

#include <initializer_list>
#include <vector>

#include "common/toolkit.hpp"

namespace quorvex {

class Originals {
  public:
    struct Service {
        const char* module;  // "quorvex.Bins"
        const char* name;    // "cut_by_bins"
    };
    struct Method {
        py::handle cls;
        const char* name;
    };

    // Reads every service and method now; a missing one is an error (the
    // module does not load). The objects are held for the life of the
    // process, so build it once, at load, and keep it.
    explicit Originals(const std::vector<Service>& services, const std::vector<Method>& methods = {});

    // Every service is still the one kept.
    bool still_own() const;
    // Every method, as Python finds it on `self` (one set on the instance
    // itself before its class's), is still the one kept, and every service.
    bool still_own(py::handle self) const;

    // The services or methods listed under these names (the first of each
    // name), where a fast path stands in for some of what is listed.
    bool service_own(const char* name) const;
    bool service_own(std::initializer_list<const char*> names) const;
    bool method_own(py::handle self, const char* name) const;
    bool method_own(py::handle self, std::initializer_list<const char*> names) const;

    // Whether `value` is the object the service `name` held at load.
    bool was(const char* name, py::handle value) const;

    // The service `name` as the module holds it now when user code replaced
    // it, for the plain path to call; None while it is the one kept.
    py::object replaced(const char* name) const;

  private:
    struct Kept {
        const char* where;  // the module's name, for a service
        const char* name;
        py::object object;
    };
    const Kept& listed(const std::vector<Kept>& list, const char* name) const;
    static bool method_on(py::handle self, const Kept& m);

    std::vector<Kept> services_, methods_;
};

}  // namespace quorvex
