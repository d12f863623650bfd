// The stepwise search's candidate work on the fitting kernel: the candidates
// of a step are fitted on threads, each from the current model's
// coefficients with the new one at 0, and judged by the checks that read
// only the coefficients (signs, p-values, group quotas) and by the measure,
// all without the interpreter; then, in candidate order, the VIF and
// correlation checks and the choice of the winner, so that nothing a user
// sees depends on the threads. Nothing of a candidate outlives its step but
// the winner's coefficients, the start of the next step.
#include <algorithm>
#include <atomic>
#include <cmath>

#include "Wendrel/wendrel.hpp"
#include "common/pool.hpp"
#include "core/around.hpp"
#include "core/coded.hpp"
#include "core/glmfit.hpp"
#include "core/linpred.hpp"
#include "core/parallel.hpp"
#include "core/r2.hpp"
#include "core/rowcut.hpp"
#include "core/scored.hpp"

namespace quorvex::wendrel {

namespace {

enum class MeasureKind { aic, bic, auc, r2 };

// A Newton fit that needs more steps than this from a warm start is one the
// statistics library is asked to make (it stops at 35).
constexpr int kMaxIterations = 50;

// One candidate model and what the kernel found for it.
struct Candidate {
    std::size_t col = 0;            // the column entering, removed or explained
    std::vector<std::size_t> cols;  // the model's columns, in parameter order
    std::vector<double> start;      // empty: from the model of the constant alone
    core::GlmFirstPass first;       // the first pass at `start`, when made for the whole step
    bool has_first = false;
    bool skip = false;              // a column without spread: neither fitted nor admissible
    core::GlmStatus status = core::GlmStatus::ok;
    std::vector<double> params;
    std::optional<bool> sign, pvalue, group, perf;
    double perf_value = 0.0;

    bool fitted() const { return status == core::GlmStatus::ok; }
    bool passes_first_four() const { return *sign && *pvalue && *group && *perf; }
};

// A thread's buffers, kept across candidates.
struct Scratch {
    std::vector<const double*> columns, val_columns;
    std::vector<core::CodedColumn> coded, val_coded;
    std::vector<double> pred, y, w;
    core::AucWork auc;
};

// The columns of a block, each also as one-byte codes where it holds at most
// 256 distinct values (WOE columns hold a few dozen): a pass reads a byte per
// value instead of eight.
struct Columns {
    std::vector<const double*> values;
    std::vector<std::vector<std::uint8_t>> codes;
    std::vector<std::vector<double>> tables;
    std::vector<core::CodedColumn> coded;

    // `processors`: the processor count, read before the interpreter is let go.
    void make(const stepwise::FrameBlock& block, std::size_t processors) {
        const std::size_t cols = block.cols;
        values.resize(cols);
        codes.resize(cols);
        tables.resize(cols);
        coded.resize(cols);
        for (std::size_t j = 0; j < cols; ++j) values[j] = block.column(j);
        core::parallel_for(cols, core::thread_count(cols, processors), [&](std::size_t j) {
            if (core::code_column(values[j], block.rows, codes[j], tables[j]))
                coded[j] = {codes[j].data(), tables[j].data(), tables[j].size()};
        });
    }

    // The columns `cols` into `out_values` and `out_coded`.
    void select(const std::vector<std::size_t>& cols, std::vector<const double*>& out_values,
                std::vector<core::CodedColumn>& out_coded) const {
        out_values.clear();
        out_coded.clear();
        for (std::size_t c : cols) {
            out_values.push_back(values[c]);
            out_coded.push_back(coded[c]);
        }
    }
};

}  // namespace

struct KernelSearch::State {
    Rules& r;
    Data& d;
    core::GlmKind kind = core::GlmKind::logistic;
    std::size_t rows = 0;
    Columns train;                 // the training columns
    Columns val_own;               // the validation columns, when they are not the training ones
    const Columns* val = nullptr;  // the validation columns, in the training order
    ArrayF64 y{0};
    std::optional<ArrayF64> w;
    const double* y_data = nullptr;
    const double* w_data = nullptr;
    std::size_t val_rows = 0;
    const double* y_val = nullptr;
    const double* w_val = nullptr;
    std::vector<char> forced;

    // The checks in plain form, per training column (the constant apart).
    bool signs = false;
    std::vector<stepwise::SignAsk> sign_asks;
    stepwise::SignAsk const_ask;
    bool pvalues = false;
    double pvalue_max = 0;
    std::vector<char> pvalue_exempt;
    bool groups = false;
    std::vector<int> group;  // index into quota; -1: no group with a quota
    std::vector<double> quota;
    MeasureKind kind_of_measure = MeasureKind::aic;
    std::optional<long long> count;

    std::vector<double> current;  // the current model's coefficients
    std::vector<Scratch> scratch;
    std::size_t threads = 1;

    State(Rules& rules, Data& data) : r(rules), d(data) {}

    bool criterion() const { return kind_of_measure == MeasureKind::aic || kind_of_measure == MeasureKind::bic; }

    // ------------------------------------------------------------ one candidate, without the interpreter

    bool signs_hold(const Candidate& c) const {
        if (!signs) return true;
        return stepwise::signs_hold(
            c.params, [&](std::size_t k) { return k == 0 ? const_ask : sign_asks[c.cols[k - 1]]; });
    }

    // The constant's p-value is never judged (no column shares its name: see make).
    bool pvalues_hold(const Candidate& c, const core::GlmFit& fit) const {
        if (!pvalues) return true;
        return stepwise::pvalues_hold(fit.pvalues, pvalue_max,
                                      [&](std::size_t k) { return k == 0 || pvalue_exempt[c.cols[k - 1]] != 0; });
    }

    bool groups_hold(const Candidate& c) const {
        if (!groups) return true;
        std::vector<double> counts(quota.size(), 0.0);
        for (std::size_t col : c.cols) {
            const int g = group[col];
            if (g < 0) continue;
            if (++counts[g] > quota[g]) return false;
        }
        return true;
    }

    double measure_of(const Candidate& c, const core::GlmFit& fit, Scratch& sc) const {
        if (kind_of_measure == MeasureKind::aic) return -fit.aic();
        if (kind_of_measure == MeasureKind::bic) return -fit.bic();
        sc.pred.resize(val_rows);
        val->select(c.cols, sc.val_columns, sc.val_coded);
        const bool logistic = kind == core::GlmKind::logistic;
        if (kind_of_measure == MeasureKind::auc && !count) {
            // The area from the linear predictors: the predictions need not all be made.
            core::predict_columns(val_rows, sc.val_columns.data(), sc.val_coded.data(), c.params.data() + 1,
                                  c.cols.size(), c.params[0], false, sc.pred.data());
            return core::around(core::logistic_auc(y_val, sc.pred.data(), w_val, val_rows, &sc.auc), 4);
        }
        core::predict_columns(val_rows, sc.val_columns.data(), sc.val_coded.data(), c.params.data() + 1, c.cols.size(),
                              c.params[0], logistic, sc.pred.data());
        const double *yv = y_val, *wv = w_val, *pv = sc.pred.data();
        std::size_t n = val_rows;
        if (count) {
            const std::vector<std::size_t> kept = core::cut_by_score(sc.pred.data(), val_rows, *count);
            sc.y.clear();
            sc.w.clear();
            std::vector<double> pred;
            pred.reserve(kept.size());
            for (std::size_t i : kept) {
                sc.y.push_back(y_val[i]);
                pred.push_back(sc.pred[i]);
                if (w_val) sc.w.push_back(w_val[i]);
            }
            sc.pred.swap(pred);
            yv = sc.y.data();
            wv = w_val ? sc.w.data() : nullptr;
            pv = sc.pred.data();
            n = kept.size();
        }
        const double score = kind_of_measure == MeasureKind::auc ? core::score_auc(yv, pv, wv, n)
                                                                 : core::r2_statistic(yv, pv, wv, n);
        return core::around(score, 4);
    }

    // The fit and the first four checks, in their order, up to the first
    // failure unless check_all.
    void evaluate(Candidate& c, double curr_perf, bool check_all, Scratch& sc) const {
        train.select(c.cols, sc.columns, sc.coded);
        const core::GlmDesign design{rows, sc.columns.data(), c.cols.size(), sc.coded.data()};
        core::GlmOptions options;
        options.start = c.start.empty() ? nullptr : c.start.data();
        options.first = c.has_first ? &c.first : nullptr;
        options.max_iterations = kMaxIterations;
        options.covariance = pvalues;
        const core::GlmFit fit = core::glm_fit(kind, design, y_data, w_data, options);
        c.status = fit.status;
        if (!c.fitted()) return;
        c.params = fit.params;
        c.sign = signs_hold(c);
        if (!*c.sign && !check_all) return;
        c.pvalue = pvalues_hold(c, fit);
        if (!*c.pvalue && !check_all) return;
        c.group = groups_hold(c);
        if (!*c.group && !check_all) return;
        c.perf_value = measure_of(c, fit, sc);
        c.perf = c.perf_value > curr_perf;
    }

    // The first passes of logistic candidates that each add one column to
    // the columns `base` of the current model, from its coefficients: one
    // pass over the rows per thread instead of one per candidate.
    void first_passes(std::vector<Candidate>& cands, const std::vector<std::size_t>& todo,
                      const std::vector<std::size_t>& base, bool extra_first, std::size_t workers) {
        if (kind != core::GlmKind::logistic || current.size() != base.size() + 1 || todo.size() < 2) return;
        const std::size_t groups = std::min(workers, todo.size());
        core::parallel_for(groups, groups, [&](std::size_t g) {
            Scratch& sc = scratch[g];
            std::vector<std::size_t> extra;
            for (std::size_t t = g; t < todo.size(); t += groups) extra.push_back(cands[todo[t]].col);
            train.select(base, sc.columns, sc.coded);
            std::vector<const double*> extra_columns;
            std::vector<core::CodedColumn> extra_coded;
            train.select(extra, extra_columns, extra_coded);
            const core::GlmDesign base_design{rows, sc.columns.data(), base.size(), sc.coded.data()};
            const core::GlmDesign extra_design{rows, extra_columns.data(), extra.size(), extra_coded.data()};
            std::vector<core::GlmFirstPass> made =
                core::glm_first_passes(base_design, extra_design, extra_first, y_data, w_data, current.data());
            for (std::size_t t = g, e = 0; t < todo.size(); t += groups, ++e) {
                cands[todo[t]].first = std::move(made[e]);
                cands[todo[t]].has_first = true;
            }
        });
    }

    // `base`: the columns every candidate shares, when each adds one column
    // to them (after them, or before with extra_first) from the current model.
    void evaluate_all(std::vector<Candidate>& cands, double curr_perf, bool check_all,
                      const std::vector<std::size_t>* base = nullptr, bool extra_first = false) {
        std::vector<std::size_t> todo;
        for (std::size_t i = 0; i < cands.size(); ++i) {
            if (!cands[i].skip) todo.push_back(i);
        }
        const std::size_t workers = std::max<std::size_t>(1, std::min(threads, todo.size()));
        if (scratch.size() < workers) scratch.resize(workers);
        py::gil_scoped_release free;
        if (base) first_passes(cands, todo, *base, extra_first, workers);
        // Worker w takes the next candidate not taken yet, with buffers of its own.
        std::atomic<std::size_t> next{0};
        core::parallel_for(workers, workers, [&](std::size_t w) {
            for (std::size_t t = next++; t < todo.size(); t = next++) evaluate(cands[todo[t]], curr_perf, check_all, scratch[w]);
        });
    }

    // ------------------------------------------------------------ in candidate order, with the interpreter

    // The measure of an admissible candidate, nullopt otherwise: the VIF and
    // correlation checks of a candidate the kernel fitted, or the statistics
    // library's whole judgement of one it could not fit to an optimum.
    std::optional<double> settle(const Candidate& c, double curr_perf) {
        if (c.status == core::GlmStatus::singular) return std::nullopt;
        if (!c.fitted()) return judge(r, d, c.cols, curr_perf, std::nullopt);
        if (!c.passes_first_four()) return std::nullopt;
        if (!check_vif(r, d, c.cols).first) return std::nullopt;
        if (!check_corr(r, d, c.cols).first) return std::nullopt;
        return c.perf_value;
    }

    // The winner of a step (the highest measure, the last among equals); for
    // "aic" and "bic" its measure is the statistics library's (settled_fit).
    // A winner whose library measure does not beat the current one (the two
    // fits differ in the last digits of a near tie) is not admissible, as
    // the library judges it, and the next best is taken: every change a step
    // makes raises the measure the search keeps, so the search ends.
    template <class Note>
    Step choose(std::vector<Candidate>& cands, double curr_perf, Note note,
                const std::vector<std::size_t>* base = nullptr) {
        evaluate_all(cands, curr_perf, false, base, false);
        std::vector<std::optional<double>> perfs(cands.size());
        for (std::size_t i = 0; i < cands.size(); ++i) {
            const Candidate& c = cands[i];
            if (!c.skip) perfs[i] = noted([&] { return settle(c, curr_perf); }, [&] { return note(c); });
        }
        for (;;) {
            Step best;
            std::size_t at = cands.size();
            for (std::size_t i = 0; i < cands.size(); ++i) {
                if (perfs[i] && (!best.col || *perfs[i] >= best.perf)) {
                    best = {cands[i].col, *perfs[i]};
                    at = i;
                }
            }
            if (at == cands.size()) return best;
            const Candidate& winner = cands[at];
            if (criterion() && winner.fitted()) {
                best.perf = noted(
                    [&] {
                        py::object model = settled_fit(d, winner.cols, winner.params);
                        return wendrel::measure(r, d, model, winner.cols);
                    },
                    [&] { return note(winner); });
                if (!(best.perf > curr_perf)) {
                    perfs[at].reset();
                    continue;
                }
            }
            if (winner.fitted()) {
                current = winner.params;
            } else {
                current.clear();
            }
            return best;
        }
    }
};

KernelSearch::KernelSearch(std::unique_ptr<State> state) : s_(std::move(state)) {}
KernelSearch::~KernelSearch() = default;

std::unique_ptr<KernelSearch> KernelSearch::make(Rules& r, Data& d) {
    auto s = std::make_unique<State>(r, d);
    const std::size_t cols = d.train.cols;
    s->kind = d.kind == Kind::Logistic ? core::GlmKind::logistic : core::GlmKind::linear;
    s->rows = d.train.rows;
    const std::size_t processors = processor_count();
    {
        py::gil_scoped_release free;
        s->train.make(d.train, processors);
        if (d.val.data() == d.train.data() && d.val.rows == d.train.rows) {
            s->val = &s->train;
        } else {
            s->val_own.make(d.val, processors);
            s->val = &s->val_own;
        }
    }
    s->y = as_f64(d.y, "y");
    s->y_data = s->y.data();
    if (!d.w.is_none()) {
        s->w = as_f64(d.w, "sample_weight");
        s->w_data = s->w->data();
    }
    s->val_rows = d.val.rows;
    s->y_val = d.y_val.data();
    s->w_val = d.w_val ? d.w_val->data() : nullptr;

    s->forced.assign(cols, 0);
    s->sign_asks.assign(cols, {});
    s->pvalue_exempt.assign(cols, 0);
    s->group.assign(cols, -1);
    const py::str constant("const");
    for (std::size_t j = 0; j < cols; ++j) s->forced[j] = stepwise::named_in(r.forced, d.names[j]) ? 1 : 0;
    s->signs = r.signs;
    if (r.signs) {
        auto ask = [&](py::handle label) { return stepwise::sign_ask(label, r.coef_pos, r.coef_neg, r.sign_exempt); };
        s->const_ask = ask(constant);
        // A column named like the constant shares its rule, as the names do.
        for (std::size_t j = 0; j < cols; ++j) s->sign_asks[j] = ask(d.names[j]);
    }
    s->pvalues = r.pvalue_max.has_value();
    if (s->pvalues) {
        s->pvalue_max = *r.pvalue_max;
        for (std::size_t j = 0; j < cols; ++j) {
            if (constant.equal(d.names[j])) return nullptr;  // the p-value rule skips it by name
            s->pvalue_exempt[j] = stepwise::named_in(r.pvalue_exempt, d.names[j]) ? 1 : 0;
        }
    }
    s->groups = r.groups;
    if (r.groups) {
        py::dict index;
        for (std::size_t j = 0; j < cols; ++j) {
            py::object g = group_of(r, d.names[j]);
            if (g.is_none() || !r.cnt_in_group.contains(g)) continue;
            if (!index.contains(g)) {
                py::object quota = r.cnt_in_group[g];
                if (PyBool_Check(quota.ptr()) || !(PyLong_Check(quota.ptr()) || PyFloat_Check(quota.ptr())))
                    return nullptr;  // compared as the plain check compares it
                index[g] = py::int_(s->quota.size());
                s->quota.push_back(py::float_(quota).cast<double>());
            }
            s->group[j] = index[g].cast<int>();
        }
    }
    if (py::str("aic").equal(r.measure)) {
        s->kind_of_measure = MeasureKind::aic;
    } else if (py::str("bic").equal(r.measure)) {
        s->kind_of_measure = MeasureKind::bic;
    } else {
        const std::string scorer = builtin_scorer(r.measure);
        if (scorer.empty()) return nullptr;
        s->kind_of_measure = scorer == "roc_auc" ? MeasureKind::auc : MeasureKind::r2;
        s->count = stepwise::measure_count(r.measure_frac, d.val.rows);
    }
    s->threads = core::thread_count(std::max<std::size_t>(cols, 1), processors);
    return std::unique_ptr<KernelSearch>(new KernelSearch(std::move(s)));
}

const std::vector<double>& KernelSearch::current() const { return s_->current; }

void KernelSearch::set_current(py::handle model) {
    ArrayF64 params = as_f64(model.attr("params"), "params");
    s_->current.assign(params.data(), params.data() + params.size());
}

Step KernelSearch::add(double curr_perf, const std::vector<std::size_t>& in, const std::vector<std::size_t>& out) {
    State& s = *s_;
    const bool warm = s.current.size() == in.size() + 1;
    std::vector<Candidate> cands(out.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
        Candidate& c = cands[i];
        c.col = out[i];
        c.skip = s.d.constant[out[i]] != 0;
        c.cols = in;
        c.cols.push_back(out[i]);
        if (warm) {
            c.start = s.current;
            c.start.push_back(0.0);
        }
    }
    return s.choose(
        cands, curr_perf, [&](const Candidate& c) { return msgf("1074", s.d.labels_of(c.cols), s.d.names[c.col]); },
        &in);
}

Step KernelSearch::remove(double curr_perf, const std::vector<std::size_t>& in) {
    State& s = *s_;
    const bool warm = s.current.size() == in.size() + 1;
    std::vector<Candidate> cands;
    for (std::size_t k = 0; k < in.size(); ++k) {
        if (s.forced[in[k]]) continue;
        Candidate c;
        c.col = in[k];
        for (std::size_t m = 0; m < in.size(); ++m) {
            if (m != k) c.cols.push_back(in[m]);
        }
        if (warm) {
            c.start = s.current;
            c.start.erase(c.start.begin() + static_cast<std::ptrdiff_t>(k + 1));
        }
        cands.push_back(std::move(c));
    }
    return s.choose(cands, curr_perf,
                    [&](const Candidate& c) { return msgf("1075", s.d.labels_of(c.cols), s.d.names[c.col]); });
}

py::dict KernelSearch::reasons(py::handle self, double curr_perf, const std::vector<std::size_t>& in) {
    State& s = *s_;
    Data& d = s.d;
    const bool warm = s.current.size() == in.size() + 1;
    std::vector<char> inside(d.train.cols, 0);
    for (std::size_t c : in) inside[c] = 1;
    std::vector<Candidate> cands;
    for (std::size_t j = 0; j < d.train.cols; ++j) {
        if (inside[j]) continue;
        Candidate c;
        c.col = j;
        c.skip = d.constant[j] != 0;
        c.cols.push_back(j);
        c.cols.insert(c.cols.end(), in.begin(), in.end());
        if (warm) {
            c.start.push_back(s.current[0]);
            c.start.push_back(0.0);
            c.start.insert(c.start.end(), s.current.begin() + 1, s.current.end());
        }
        cands.push_back(std::move(c));
    }
    s.evaluate_all(cands, curr_perf, true, &in, true);
    py::dict out;
    for (const Candidate& c : cands) {
        py::object label = d.names[c.col];
        if (c.skip || (!c.fitted() && c.status != core::GlmStatus::singular)) {
            // The plain work: the reason of a column without spread, or the statistics library's fit.
            out[label] = one_reasons(self, s.r, d, curr_perf, c.col, in);
            continue;
        }
        out[label] = noted(
            [&] {
                if (c.status == core::GlmStatus::singular) {
                    py::list one;
                    one.append(msg("3800"));
                    return one;
                }
                CheckRecord rec;
                rec.sign = c.sign;
                rec.pvalue = c.pvalue;
                rec.group = c.group;
                rec.perf = c.perf;
                rec.perf_value = c.perf_value;
                if (s.criterion() && !*rec.perf) {
                    // The numbers the reason shows are the statistics library's.
                    py::object model = settled_fit(d, c.cols, c.params);
                    rec.perf_value = measure(s.r, d, model, c.cols);
                    rec.perf = rec.perf_value > curr_perf;
                }
                auto [vif_ok, vif_value] = check_vif(s.r, d, c.cols);
                rec.vif = vif_ok;
                rec.vif_value = vif_value;
                auto [corr_ok, corr_value] = check_corr(s.r, d, c.cols);
                rec.corr = corr_ok;
                rec.corr_value = corr_value;
                return reason_texts(self, s.r, rec, curr_perf);
            },
            [&] { return msgf("0110", label, d.labels_of(in)); });
    }
    return out;
}

}  // namespace quorvex::wendrel
