// The project's one way in to C++20 coroutines. Everything else includes
// this header instead of <coroutine>: libc++ 13 (emscripten's) keeps them
// under <experimental/coroutine>, which the compiler still accepts for
// C++20 coroutines.
#pragma once

#if __has_include(<coroutine>)
#include <coroutine>
namespace rh {
namespace coro_impl = std;
}
#else
#include <experimental/coroutine>
namespace rh {
namespace coro_impl = std::experimental;
}
#endif

namespace rh {
using coro_impl::coroutine_handle;
using coro_impl::suspend_always;
using coro_impl::suspend_never;
} // namespace rh
