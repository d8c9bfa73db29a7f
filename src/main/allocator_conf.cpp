// Read by jemalloc, the program's allocator: its own threads give freed memory back to the
// system on their schedule, also while the program sits idle after a storm of prints. Compiled
// into every executable that links tav_allocator, the program and the benches that measure it.
extern "C" const char* malloc_conf;
const char* malloc_conf = "background_thread:true";
