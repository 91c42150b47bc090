# Warnings every target of the project builds with.
add_library(pelk_warnings INTERFACE)
target_compile_options(pelk_warnings INTERFACE
  $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wno-missing-field-initializers>
  $<$<COMPILE_LANGUAGE:C>:-Wall -Wextra>
  # g++ 12 reports -Wmaybe-uninitialized through std::variant and std::optional storage
  # only at -O1 and above, where its flow analysis loses track of the active member; the
  # debug build keeps the warning on, so real cases are still caught there.
  $<$<AND:$<COMPILE_LANGUAGE:CXX>,$<NOT:$<CONFIG:Debug>>>:-Wno-maybe-uninitialized>)
