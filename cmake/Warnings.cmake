# Every target of ours gets the same warnings; Debug builds turn them into errors.
function(kelva_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Wold-style-cast
    -Wnon-virtual-dtor -Woverloaded-virtual -Wimplicit-fallthrough
    $<$<CONFIG:Debug>:-Werror>)
endfunction()
