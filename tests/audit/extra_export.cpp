// A symbol that a library must not export: linked into copies of the library and of the JNI
// library to prove that the export audit notices anything beyond their exports.
extern "C" __attribute__((visibility("default"))) int orvex_leaked_helper() { return 1; }
