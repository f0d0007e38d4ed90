# Debian's hardening for release builds: what dpkg-buildflags gives with hardening=+all (strong
# stack protector, format checks, _FORTIFY_SOURCE=2, RELRO with immediate binding, PIE), plus
# stack clash and control-flow protection, which Debian 12's dpkg-buildflags does not add yet.
#
# Only optimised builds without sanitizers get the flags: _FORTIFY_SOURCE needs optimisation
# (at -O0 glibc warns about it), and the sanitizers bring their own run-time checks, which the
# stack protector and the fortified functions would only get in the way of. PIE goes to every
# build without sanitizers, as Debian's compiler does anyway.
include(CheckCXXCompilerFlag)
include(CheckLinkerFlag)
include(CheckPIESupported)

set(_gamestarter_optimised $<CONFIG:Release,RelWithDebInfo,MinSizeRel>)

if(NOT MSVC AND NOT GAMESTARTER_SANITIZE AND NOT GAMESTARTER_FUZZ)
    # -fcf-protection exists on x86 only; check every flag so other architectures still build.
    foreach(flag -fstack-protector-strong -fstack-clash-protection -fcf-protection)
        string(MAKE_C_IDENTIFIER "GAMESTARTER_HAS${flag}" has_flag)
        check_cxx_compiler_flag(${flag} ${has_flag})
        if(${has_flag})
            add_compile_options($<${_gamestarter_optimised}:${flag}>)
        endif()
    endforeach()
    add_compile_options($<${_gamestarter_optimised}:-Wformat$<SEMICOLON>-Werror=format-security>)
    add_compile_definitions($<${_gamestarter_optimised}:_FORTIFY_SOURCE=2>)

    check_linker_flag(CXX "LINKER:-z,relro,-z,now" GAMESTARTER_HAS_BINDNOW)
    if(GAMESTARTER_HAS_BINDNOW)
        add_link_options($<${_gamestarter_optimised}:LINKER:-z,relro,-z,now>)
    endif()

    check_pie_supported(LANGUAGES CXX)
    if(CMAKE_CXX_LINK_PIE_SUPPORTED)
        set(CMAKE_POSITION_INDEPENDENT_CODE ON)
    endif()
endif()
