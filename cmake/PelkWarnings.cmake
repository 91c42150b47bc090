# Warnings every target of the project builds with.
add_library(pelk_warnings INTERFACE)
target_compile_options(pelk_warnings INTERFACE
  $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wno-missing-field-initializers>
  $<$<COMPILE_LANGUAGE:C>:-Wall -Wextra>)
