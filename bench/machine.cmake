# The whole machine on the test cartridge (built into the build folder by tools/).
if(TARGET dv_board AND TARGET dv_assets AND TARGET dv_app_rewind AND TARGET dv_app_runahead)
  dravonek_bench(bench_machine SOURCES ${PROJECT_SOURCE_DIR}/bench/bench_machine.cpp
                 LIBS dv_board dv_assets dv_app_rewind dv_app_runahead)
  if(TARGET bench_machine)
    target_compile_definitions(bench_machine PRIVATE
                               DRAVONEK_CARTRIDGE="${PROJECT_BINARY_DIR}/cartridge/dravonek-test.zip")
    if(TARGET cartridge)
      add_dependencies(bench_machine cartridge)
    endif()
  endif()
endif()
