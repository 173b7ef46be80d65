# Helpers for the project's own targets.

# Warnings for our own code (the SDK's sources are not ours to keep clean).
set(VESK_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wno-unused-parameter -Wno-multichar)
function(vesk_warnings target)
  target_compile_options(${target} PRIVATE ${VESK_WARNINGS})
endfunction()

# Adds sources of the SDK (paths relative to the SDK root) to one of our
# targets, compiled without our warning set.
function(vesk_sdk_sources target)
  foreach(src ${ARGN})
    set(path "${VST3_SDK_ROOT}/${src}")
    target_sources(${target} PRIVATE "${path}")
    set_source_files_properties("${path}" TARGET_DIRECTORY ${target} PROPERTIES COMPILE_OPTIONS "-w")
  endforeach()
endfunction()
