/* Sanitizer settings built into every program of the sanitizer tree (scripts/sanitize.sh links
 * this file into each executable): the tests run under `env -i` (scripts/run-test.sh), so
 * ASAN_OPTIONS and friends would not reach them. PN_SANITIZE_DIR is this folder, given by the
 * script. A variable set by hand in the environment still wins over these. */

#ifndef PN_SANITIZE_DIR
#error "PN_SANITIZE_DIR must name scripts/sanitize"
#endif

const char *__asan_default_options(void);
const char *__lsan_default_options(void);
const char *__ubsan_default_options(void);

const char *__asan_default_options(void)
{
    /* A process that fails under ASan must not look like a passing or merely failing test. */
    return "detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1:check_initialization_order=1";
}

const char *__lsan_default_options(void)
{
    return "suppressions=" PN_SANITIZE_DIR "/lsan.supp:print_suppressions=0";
}

const char *__ubsan_default_options(void)
{
    return "print_stacktrace=1:halt_on_error=1:suppressions=" PN_SANITIZE_DIR "/ubsan.supp";
}
