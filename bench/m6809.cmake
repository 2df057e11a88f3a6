dravonek_bench(bench_m6809 SOURCES ${PROJECT_SOURCE_DIR}/bench/bench_m6809.cpp LIBS dv_m6809)
