dravonek_bench(bench_tms5220 SOURCES ${PROJECT_SOURCE_DIR}/bench/bench_tms5220.cpp LIBS dv_tms5220)
