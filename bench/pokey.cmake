dravonek_bench(bench_pokey SOURCES ${PROJECT_SOURCE_DIR}/bench/bench_pokey.cpp LIBS dv_pokey)
