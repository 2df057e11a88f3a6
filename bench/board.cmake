# The busy programs, assembled at build time, and the board and sound-board benchmarks.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(bench_programs ${PROJECT_BINARY_DIR}/bench/programs)
function(bench_program name base size)
  add_custom_command(
    OUTPUT ${bench_programs}/${name}.bin
    COMMAND ${CMAKE_COMMAND} -E make_directory ${bench_programs}
    COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tools/asm6809.py
            ${PROJECT_SOURCE_DIR}/bench/programs/${name}.asm -o ${bench_programs}/${name}.bin
            --base ${base} --size ${size}
    DEPENDS ${PROJECT_SOURCE_DIR}/bench/programs/${name}.asm ${PROJECT_SOURCE_DIR}/tools/asm6809.py
    COMMENT "Assembling ${name}")
endfunction()
bench_program(main_busy 0x8000 0x8000)
bench_program(sound_busy 0xB000 0x5000)
add_custom_target(bench_programs ALL DEPENDS ${bench_programs}/main_busy.bin ${bench_programs}/sound_busy.bin)

if(TARGET dv_board)
  dravonek_bench(bench_board SOURCES ${PROJECT_SOURCE_DIR}/bench/bench_board.cpp
                 LIBS dv_board dv_testsupport)
  if(TARGET bench_board)
    target_compile_definitions(bench_board PRIVATE DRAVONEK_BENCH_PROGRAMS="${bench_programs}")
    add_dependencies(bench_board bench_programs)
  endif()
endif()
if(TARGET dv_sound)
  dravonek_bench(bench_sound SOURCES ${PROJECT_SOURCE_DIR}/bench/bench_sound.cpp
                 LIBS dv_sound dv_testsupport)
  if(TARGET bench_sound)
    target_compile_definitions(bench_sound PRIVATE DRAVONEK_BENCH_PROGRAMS="${bench_programs}")
    add_dependencies(bench_sound bench_programs)
  endif()
endif()
