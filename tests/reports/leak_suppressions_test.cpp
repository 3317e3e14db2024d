// fontconfig keeps a few caches that it never frees; they belong to the
// system library, not to this program, so the leak checker is told to
// ignore allocations made inside it.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
