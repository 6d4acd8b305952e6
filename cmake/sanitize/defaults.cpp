// SPDX-License-Identifier: MIT
// Sanitizer runtime defaults for the instrumented build, linked into every
// executable. Options in the environment (ASAN_OPTIONS, ...) still win.

extern "C" {

// umockdev-wrapper preloads its library ahead of the ASan runtime, which
// ASan refuses by default. Nothing of that library replaces malloc or the
// other calls ASan must see first: its wrappers hand on to the next
// definition, which is ASan's interceptor.
const char *__asan_default_options()
{
    // No strict_string_checks: it measures a string handed over with its
    // length (strndup and the like) up to a terminating zero that need not
    // be there, and libxkbcommon does just that with X server replies.
    return "verify_asan_link_order=0:detect_leaks=1"
           ":detect_stack_use_after_return=1:check_initialization_order=1"
           ":print_suppressions=0";
}

const char *__ubsan_default_options()
{
    return "print_stacktrace=1:halt_on_error=1";
}

const char *__lsan_default_options()
{
    return "suppressions=" VORLANE_LSAN_SUPPRESSIONS ":print_suppressions=0";
}

} // extern "C"
