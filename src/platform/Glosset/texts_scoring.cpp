// Texts of the points table and of scoring with it.
#include "platform/Glosset/texts.hpp"

namespace quorvex::glosset {
namespace {
// Keys are mostly codes, plus the column name Points. Values fill their %s placeholders in order:
// 1156 takes four, 4940 takes five (variable, bin, points, pdo, woe), and 3932, 4942 and 4943 take
// two. 1156 reads as a notice rather than a refusal, because the value still gets the fallback
// points. 4945 and 4946 cover the case where every bin's points are finite but a record's sum goes
// beyond the range of a number. 3931 covers points that are missing (NaN), and 4941 covers points
// that are present but not finite.
const TextTable scoring{
    {"Points", "Points"},
    {"1156", "%s: the bin %s has no row in the points table %s; the value %s gets the fallback points"},
    {"3480", "%s must be a number, got %s"},
    {"3481", "%s must be a finite number, got %s"},
    {"3482", "base_event_rate must lie strictly between 0 and 1, got %s"},
    {"3483", "clf.coef_ must be a pandas Series of coefficients indexed by variable name, got %s"},
    {"3484", "card must be a mapping from variable name to points table, got %s"},
    {"3485", "X must be a pandas DataFrame, got %s"},
    {"3486", "row must be a mapping from variable name to value (a dict or a Series), got %s"},
    {"3487", "err_handle must be a callable that turns a Series of points into one number, got %s"},
    {"3488", "the record's value of %s must be one value, not a sequence: %s"},
    {"3930", "the points table cuts %s into intervals of numbers, so its values must be numbers; got %s"},
    {"3931", "the points of %s in the bin %s are missing (NaN); every bin of a points table needs a number of points"},
    {"3932", "X holds %s columns named %s; a variable of the points table is scored from one column only"},
    {"3936", "while reading the points table of %s, its column %s (each variable's table holds its bins and their "
             "points, numbers or texts of numbers)"},
    {"4940", "the points of %s in the bin %s come to %s, not a finite number (pdo = %s, the bin's woe = %s): every "
             "bin of a points table needs a finite number of points, and a pdo that large (or a woe that is not "
             "finite) puts them beyond the range of a number"},
    {"4941", "the points of %s in the bin %s are %s, not a finite number; every bin of a points table needs a "
             "finite number of points"},
    {"4942", "X must have flat column labels, one per variable, as the points table names its variables; got "
             "column labels in a MultiIndex of %s level(s), e.g. %s"},
    {"4943", "row must hold flat labels, one per variable, as the points table names its variables; got a Series "
             "whose index is a MultiIndex of %s level(s), e.g. %s"},
    {"4944", "the record lacks %s, a variable of the points table: a record needs a value for every variable "
             "the points table scores"},
    // Points each finite whose sum is not (points_tables, scoring).
    {"4945", "the points of the table add up beyond the range of a number for some records (pdo = %s): a record's "
             "score must be a finite number, and a pdo that large makes the points too large to add"},
    {"4946", "the points of %s add up to %s: the points table's points are too large to add "
             "(the pdo it was made with puts a record's score beyond the range of a number)"},
};
}  // namespace
}  // namespace quorvex::glosset
