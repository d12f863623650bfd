// The BLAS threads of the process, held to one while small fits run.
#pragma once

#include "common/toolkit.hpp"

namespace quorvex {

// One BLAS thread while alive. Many small fits (the candidate models of a
// stepwise search, the fits of a shape suggestion) are slowed down several
// times over by threads on a busy machine and never sped up; their results
// are the same on one thread as on many. The previous limits come back on
// every way out: one count of holders for the whole process, so that fits
// that overlap in several threads restore, when the last of them ends, the
// limits the first of them found. The limit goes through threadpoolctl's
// view of the process's thread pools, taken once, when first asked for (by
// then numpy's and scipy's BLAS are loaded): a few microseconds a time,
// where a new view each time costs milliseconds.
class OneBlasThread {
  public:
    OneBlasThread();
    // An interrupt raised while the limits are put back reaches the caller
    // once they are, with the error the call failed with, if any, as its
    // context (see CleanUp).
    ~OneBlasThread() noexcept(false);
    OneBlasThread(const OneBlasThread&) = delete;
    OneBlasThread& operator=(const OneBlasThread&) = delete;

  private:
    long long process_;  // the process whose count holds this one
};

}  // namespace quorvex
