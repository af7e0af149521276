# Compiler launcher, warnings and sanitizers shared by every target.
find_program(AMB_CCACHE ccache)
if(AMB_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER ${AMB_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${AMB_CCACHE})
endif()

add_compile_options(-Wall -Wextra)
# A program records only the shared libraries it calls into, so the loader maps no others at its start.
add_link_options(LINKER:--as-needed)

if(AMB_SANITIZE)
  add_compile_options(-fsanitize=${AMB_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${AMB_SANITIZE})
endif()

if(AMB_WITH_FUZZ)
  # Libraries are instrumented for coverage; only the fuzz programs link the fuzzer's main.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# Keep automoc away from targets that do not use Qt.
set(CMAKE_AUTOMOC OFF)
