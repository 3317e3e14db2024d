// fontconfig keeps a few caches that it never frees; they belong to the
// system library, not to this program, so the leak checker ignores them.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
