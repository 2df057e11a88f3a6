dravonek_bench(bench_render SOURCES ${PROJECT_SOURCE_DIR}/bench/bench_render.cpp LIBS dv_gpu)
