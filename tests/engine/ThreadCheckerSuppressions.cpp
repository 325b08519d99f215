// What ThreadSanitizer reports wrongly in these tests, built into their executable.
#if defined(__SANITIZE_THREAD__)
// glibc's mktime re-reads the time zone under a lock of its own that the checker cannot
// see (LibRaw reads a picture's date with it on every decoder thread).
extern "C" const char* __tsan_default_suppressions()
{
    return "race:tzset_internal\n";
}
#endif
