// The user's rules over the filter results of the variable filtering step.
// Each reads one setting of the flow, a list of names (None: none):
//   user_del          adds the line "user_del" to the variable's removal reasons;
//   user_save         takes the variable out of filtered_cols, keep reason "user_save";
//   user_set          the same, keep reason "user_set";
//   user_del_groups   user_del for every candidate of the named groups;
//   user_save_groups  user_save for every candidate of the named groups.
// The candidates are the variables of the training set's optimal-bin
// statistics (the synthetic set's for the reject-inference flow, is_rej); a variable's group comes from its name through Tool's group
// parsing with X_group_format, and the group rules do nothing without one.
#include "platform/Filter/filter.hpp"

namespace quorvex::filter {

namespace {

// The names a rule's setting lists.
py::list listed(const py::object& flow, const char* setting) {
    py::object names = flow.attr(setting);
    if (names.is_none()) return py::list();
    if (!PyList_Check(names.ptr()) && !PyTuple_Check(names.ptr()))
        raise(PyExc_ValueError, msgf("3533", setting, py::repr(names)));
    return py::list(names);
}

// Adds the reason `line` to the removal reasons of var, on a line of its own.
void remove(const py::object& filtered_cols, const py::handle& var, const py::object& line) {
    if (filtered_cols.contains(var))
        filtered_cols[var] = py::str(py::str(filtered_cols[var]) + py::str("\n") + py::str(line));
    else
        filtered_cols[var] = line;
}

// Takes var out of the removals and keeps it with the reason `reason`.
void keep(const py::object& flow, const py::handle& var, const py::object& reason) {
    py::object filtered_cols = flow.attr("filtered_cols");
    if (filtered_cols.contains(var)) filtered_cols.attr("pop")(var);
    flow.attr("used_cols")[var] = reason;
}

// The candidates that belong to one of the groups `setting` names.
py::list group_members(const py::object& flow, const char* setting, bool is_rej) {
    py::list members;
    py::list groups = listed(flow, setting);
    py::object format = flow.attr("X_group_format");
    if (format.is_none() || groups.size() == 0) return members;
    py::object split = service("quorvex.Tool", "get_gsplit_gindex")(format);
    py::object parse = service("quorvex.Tool", "parse_x_group");
    py::object gsplit = split[py::int_(0)], gindex = split[py::int_(1)];
    DataSet train = training_of(flow, is_rej);
    py::object candidates = flow.attr("optbins_stat")[train.use][train.name];
    for (py::handle var : candidates) {
        py::object group = parse(var, gsplit, gindex);
        if (!group.is_none() && groups.contains(group)) members.append(var);
    }
    return members;
}

void user_del(py::object flow) {
    py::list names = listed(flow, "user_del");
    if (names.size() == 0) return;
    py::object filtered_cols = flow.attr("filtered_cols");
    for (py::handle var : names) remove(filtered_cols, var, msg("3528"));
}

void user_save(py::object flow) {
    for (py::handle var : listed(flow, "user_save")) keep(flow, var, msg("3529"));
}

void user_set(py::object flow, py::object /*is_rej: the same rule for either flow*/) {
    for (py::handle var : listed(flow, "user_set")) keep(flow, var, msg("3530"));
}

void user_del_groups(py::object flow, py::object is_rej) {
    py::list members = group_members(flow, "user_del_groups", py::bool_(is_rej));
    if (members.size() == 0) return;
    py::object filtered_cols = flow.attr("filtered_cols");
    for (py::handle var : members) remove(filtered_cols, var, msg("3531"));
}

void user_save_groups(py::object flow, py::object is_rej) {
    for (py::handle var : group_members(flow, "user_save_groups", py::bool_(is_rej))) keep(flow, var, msg("3532"));
}

}  // namespace

void register_user_rules(py::module_& m) {
    m.def("user_save", &user_save, "flow"_a,
          "Keeps the variables of the flow's user_save: out of filtered_cols, into used_cols.");
    m.def("user_del", &user_del, "flow"_a,
          "Removes the variables of the flow's user_del: a reason line in filtered_cols.");
    m.def("user_set", &user_set, "flow"_a, "is_rej"_a = false,
          "Keeps the variables of the flow's user_set, the fixed model variables: out of\n"
          "filtered_cols, into used_cols.");
    m.def("user_del_groups", &user_del_groups, "flow"_a, "is_rej"_a = false,
          "user_del for every candidate whose group (from its name and X_group_format) the flow's\n"
          "user_del_groups names; nothing when X_group_format is None.");
    m.def("user_save_groups", &user_save_groups, "flow"_a, "is_rej"_a = false,
          "user_save for every candidate whose group (from its name and X_group_format) the flow's\n"
          "user_save_groups names; nothing when X_group_format is None.");
}

}  // namespace quorvex::filter
