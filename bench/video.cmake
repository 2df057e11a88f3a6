# The video export on the test cartridge: drawing, reading back, converting and encoding.
if(TARGET dv_app_video AND TARGET dv_board AND TARGET dv_assets)
  dravonek_bench(bench_video SOURCES ${PROJECT_SOURCE_DIR}/bench/bench_video.cpp
                 LIBS dv_app_video dv_board dv_assets)
  if(TARGET bench_video)
    target_include_directories(bench_video PRIVATE ${PROJECT_SOURCE_DIR}/app)
    target_compile_definitions(bench_video PRIVATE
                               DRAVONEK_CARTRIDGE="${PROJECT_BINARY_DIR}/cartridge/dravonek-test.zip")
    if(TARGET cartridge)
      add_dependencies(bench_video cartridge)
    endif()
  endif()
endif()
