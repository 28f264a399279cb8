# How everything is compiled. Each option sits behind the compiler that knows it, so a
# compiler never sees a flag of another's:
#   GNU, Clang   g++ and clang++ (tested);
#   IntelLLVM    icpx, the GNU-style driver of Intel oneAPI (written from its documentation);
#   MSVC         cl (written from its documentation).
# Warnings as errors come from CMAKE_COMPILE_WARNING_AS_ERROR, which CMake spells for each
# compiler (the presets turn it on).
# The uninstall target's install rule must run before any other, so it is declared here,
# in the first file the build reads, before any target.
include(${CMAKE_CURRENT_LIST_DIR}/Uninstall.cmake)

set(gnu_like "$<CXX_COMPILER_ID:GNU,Clang,IntelLLVM>")
set(gnu_clang "$<CXX_COMPILER_ID:GNU,Clang>")
set(intel "$<CXX_COMPILER_ID:IntelLLVM>")
set(msvc "$<CXX_COMPILER_ID:MSVC>")

# Checks for everything the project compiles: warnings, and the sanitizers when asked.
add_library(idealgaz_checks INTERFACE)
target_compile_options(idealgaz_checks INTERFACE
  "$<${gnu_like}:-Wall;-Wextra;-Wpedantic>"
  "$<${msvc}:/W4;/permissive->")
if(IDEALGAZ_SANITIZE)
  set(sanitize -fsanitize=address,undefined)
  # -O1, the least that AddressSanitizer's documentation asks for reasonable speed, with line
  # tables (-g1): every report still names its file and line, and g++ 12 compiles the suite
  # in a little over half the CPU time of -O2 -g.
  target_compile_options(idealgaz_checks INTERFACE
    "$<${gnu_clang}:${sanitize};-fno-sanitize-recover=all;-fno-omit-frame-pointer;-O1;-g1>")
  target_link_options(idealgaz_checks INTERFACE "$<${gnu_clang}:${sanitize}>")
endif()

# How the program itself is compiled: the floating-point model that prints the same report,
# byte for byte, on every instruction set, and the hints that let loops vectorise.
add_library(idealgaz_flags INTERFACE)
target_link_libraries(idealgaz_flags INTERFACE idealgaz_checks)
target_compile_options(idealgaz_flags INTERFACE
  # icpx defaults to a fast model that may fold away the isnan test of the report and
  # reassociate sums; the precise model keeps IEEE semantics. It comes first, so that the
  # contraction setting below refines it.
  "$<${intel}:-fp-model=precise>"
  # sqrt need not set errno: lets the pair loop use the vector square root.
  "$<${gnu_like}:-fno-math-errno>"
  # No fused multiply-add contraction: the same seed gives the same positions, bit for
  # bit, whatever the instruction set. cl contracts only under /fp:contract.
  "$<${gnu_like}:-ffp-contract=off>"
  "$<${msvc}:/fp:precise>"
  # Honour "omp simd" loop hints without OpenMP threads.
  "$<${gnu_like}:-fopenmp-simd>"
  "$<${msvc}:/openmp:experimental>")

# The build machine's instruction set, for a native build only: a cross build, or a
# package that other machines install, gets the baseline of its architecture. Code built
# this way says so (IDEALGAZ_NATIVE_BUILD): the pair pass then has one path, "native", in
# place of its run-time choice among instruction sets.
if(IDEALGAZ_NATIVE AND NOT CMAKE_CROSSCOMPILING)
  set(native_flag "")
  if(CMAKE_CXX_COMPILER_ID MATCHES "^(GNU|Clang)$")
    include(CheckCXXCompilerFlag)
    check_cxx_compiler_flag(-march=native IDEALGAZ_HAS_MARCH_NATIVE)
    if(IDEALGAZ_HAS_MARCH_NATIVE)
      set(native_flag -march=native)
    endif()
  elseif(CMAKE_CXX_COMPILER_ID STREQUAL "IntelLLVM")
    set(native_flag -xHost)
  endif()
  if(native_flag)
    target_compile_options(idealgaz_flags INTERFACE ${native_flag})
    target_compile_definitions(idealgaz_flags INTERFACE IDEALGAZ_NATIVE_BUILD)
  endif()
endif()

# The pair pass alone gets two more freedoms, neither of which changes a printed digit
# (the force is far too weak to move a velocity; the tests compare the forces with a plain
# loop to a few units in the last place):
#  -fno-trapping-math: without it GCC 12 leaves the pass's square roots and divisions
#   scalar on every path but avx512 (tests/test_object_code.cpp reads each path's code).
#   The program never enables floating-point traps (cl's default /fp:except- assumes the
#   same).
#  -ffp-contract=fast (cl: /fp:contract) fuses multiply-adds where the target has them.
set(IDEALGAZ_PAIR_OPTIONS
  "$<${gnu_like}:-fno-trapping-math;-ffp-contract=fast>"
  "$<${msvc}:/fp:contract>")

# The proof of free flight gets the first of those alone: it changes no result (the program
# never enables traps) and lets its comparisons vectorise. It must not fuse multiply-adds:
# the motion it integrates is the program's own.
set(IDEALGAZ_FLIGHT_OPTIONS "$<${gnu_like}:-fno-trapping-math>")
