// The project's one way in to C++20 coroutines. Everything else includes
// this header instead of <coroutine>, so a toolchain that keeps them under
// <experimental/coroutine> needs a change here only.
#pragma once

#include <coroutine>

namespace rh {
using std::coroutine_handle;
using std::suspend_always;
using std::suspend_never;
} // namespace rh
