# The tick's cost with an idle and with a busy sound board (uses the busy programs of board.cmake).
if(TARGET dv_board AND TARGET bench_programs)
  dravonek_bench(bench_cost SOURCES ${PROJECT_SOURCE_DIR}/bench/bench_cost.cpp
                 LIBS dv_board dv_testsupport)
  if(TARGET bench_cost)
    target_compile_definitions(bench_cost PRIVATE DRAVONEK_BENCH_PROGRAMS="${bench_programs}")
    add_dependencies(bench_cost bench_programs)
  endif()
endif()
