# The installed vyrend package: the imported target vyrend::vyrend, the
# shared library with the include folder of <vyrend/vyrend.h>. The library
# carries what it links itself, so nothing else is looked for.
include(${CMAKE_CURRENT_LIST_DIR}/vyrendTargets.cmake)
