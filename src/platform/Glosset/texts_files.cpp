// Notes and errors of the files a run writes and reads back: the path a
// failing write was writing, an earlier file it could not put back, a side
// file or a new file it could not remove, a set of step files that is not
// whole, and a file or folder name that is no path.
#include "platform/Glosset/texts.hpp"

namespace quorvex::glosset {
namespace {
const TextTable files{
    {"4650", "while writing the file %s (left as it was before the write)"},
    {"4651", "%s is missing: it is written last by a run of reject inference, so the files beside it are not "
             "those of one whole run (the run stopped before its end, or none was made) and none was restored; "
             "run reject inference again with %s"},
    {"4652", "%s %s names no kind of workbook pandas writes: it has no Excel writer for the ending %s; give a "
             "path ending in .xlsx or .xlsm"},
    {"4653", "while writing the file %s"},
    {"4654", "the file %s was not put back as it was before the write (%s): its earlier content is kept in %s "
             "until a later write of that file succeeds"},
    {"4655", "the temporary file %s of the write of %s could not be removed (%s): it holds nothing that file "
             "needs and goes at a later write of that file that succeeds"},
    {"4656", "the file %s is as it was before the write, but %s, where it was kept aside, could not be removed "
             "(%s): it goes at a later write of that file that succeeds"},
    {"4657", "the new file %s could not be taken away (%s): it stands where no file was before the write"},
    {"4947", "%s must be a path (a str, bytes or os.PathLike object), got %s"},
    {"4948", "%s must be None or a path (a str, bytes or os.PathLike object), got %s"},
};
}  // namespace
}  // namespace quorvex::glosset
