dravonek_bench(bench_avg SOURCES ${PROJECT_SOURCE_DIR}/bench/bench_avg.cpp LIBS dv_avg dv_mathbox dv_testsupport)
