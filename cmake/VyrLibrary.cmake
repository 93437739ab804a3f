# The build's vocabulary. Every target is declared through these functions, so
# the build manifest knows them all and the source-ownership and layering
# checks (tests/build/) can hold the tree to the structure stated here.
#
#   vyr_library(<name> [PART_OF <lib>] SOURCES <files...> [USES <targets...>]
#               [PRIVATE_HEADERS <headers...>])
#       One OBJECT library: a subsystem, or a part of one (PART_OF) that is
#       kept apart only so a test can build it again. USES names what lies
#       below it; an upward call is never a link but an allowed edge in
#       cmake/layering.txt. Its headers are those beside its sources and
#       those it lists; PRIVATE_HEADERS are its own alone, every other one is
#       public. Its sources see all its headers, what uses it the public ones
#       (see _vyr_header_views); a part shares its library's views.
#   vyr_shared_library(<name> OUTPUT_NAME <n>)
#       The shared library: every OBJECT library, linked once, exporting
#       what the code marks VYR_EXPORT under one version node
#       (VYREND_<major>), lib<n>.so.<major> by soname.
#   vyr_test(<name> LIBS <libs...> SOURCES <files...> [REBUILDS <lib>])
#       One GoogleTest executable, with the shared helpers of tests/support
#       (VYR_TEST_SUPPORT). Its objects are the listed libraries and
#       their parts; REBUILDS compiles that part's sources again for this
#       executable (other compile definitions) in place of its objects.
#   vyr_bench(<name> SOURCES <files...>)
#       One Google Benchmark program over every OBJECT library.

# A library's headers as two trees of links in the build tree, each keeping
# the root-relative paths the #include lines use: <views>/own holds all of
# them, <views>/public the public ones. Made afresh at every configure (a
# header that went private or away leaves no link behind); a link's time is
# its file's, so remaking them rebuilds nothing.
function(_vyr_header_views name sources private_headers)
    set(headers "")
    foreach(s IN LISTS sources)
        cmake_path(ABSOLUTE_PATH s BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE OUTPUT_VARIABLE a)
        cmake_path(IS_PREFIX PROJECT_BINARY_DIR ${a} generated)
        if(generated)
            continue() # the generator's output has its own include directory
        elseif(a MATCHES "\\.(h|def)$")
            list(APPEND headers ${a})
        elseif(a MATCHES "\\.(cpp|c)$")
            cmake_path(GET a PARENT_PATH dir)
            file(GLOB beside CONFIGURE_DEPENDS ${dir}/*.h ${dir}/*.def)
            list(APPEND headers ${beside})
        endif()
    endforeach()
    list(REMOVE_DUPLICATES headers)
    set(private "")
    foreach(h IN LISTS private_headers)
        cmake_path(ABSOLUTE_PATH h BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE OUTPUT_VARIABLE a)
        if(NOT a IN_LIST headers)
            message(FATAL_ERROR "${name}: private header ${h} is not one of its headers")
        endif()
        list(APPEND private ${a})
    endforeach()
    set(views ${PROJECT_BINARY_DIR}/include/${name})
    file(REMOVE_RECURSE ${views})
    foreach(h IN LISTS headers)
        cmake_path(RELATIVE_PATH h BASE_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE rel)
        set(kinds own)
        if(NOT h IN_LIST private)
            list(APPEND kinds public)
        endif()
        foreach(kind IN LISTS kinds)
            cmake_path(GET rel PARENT_PATH reldir)
            file(MAKE_DIRECTORY ${views}/${kind}/${reldir})
            file(CREATE_LINK ${h} ${views}/${kind}/${rel} SYMBOLIC)
        endforeach()
    endforeach()
    file(MAKE_DIRECTORY ${views}/own ${views}/public)
    set_target_properties(${name} PROPERTIES VYR_OWN_VIEW ${views}/own VYR_PUBLIC_VIEW ${views}/public
                                             VYR_PRIVATE_HEADERS "${private}")
endfunction()

function(vyr_library name)
    cmake_parse_arguments(L "" "PART_OF" "SOURCES;USES;PRIVATE_HEADERS" ${ARGN})
    add_library(${name} OBJECT ${L_SOURCES})
    if(L_PART_OF)
        set(unit ${L_PART_OF})
    else()
        set(unit ${name})
        _vyr_header_views(${name} "${L_SOURCES}" "${L_PRIVATE_HEADERS}")
    endif()
    get_target_property(own ${unit} VYR_OWN_VIEW)
    get_target_property(public ${unit} VYR_PUBLIC_VIEW)
    target_include_directories(${name} PRIVATE ${own} INTERFACE ${public})
    if(L_USES)
        target_link_libraries(${name} PUBLIC ${L_USES})
    endif()
    if(L_PART_OF)
        set_target_properties(${name} PROPERTIES VYR_PART_OF ${L_PART_OF})
        set_property(GLOBAL APPEND PROPERTY VYR_PARTS_OF_${L_PART_OF} ${name})
    endif()
    set_property(GLOBAL APPEND PROPERTY VYR_OBJECT_LIBS ${name})
endfunction()

function(vyr_shared_library name)
    cmake_parse_arguments(S "" "OUTPUT_NAME" "" ${ARGN})
    get_property(libs GLOBAL PROPERTY VYR_OBJECT_LIBS)
    add_library(${name} SHARED)
    # The soname changes with the major version alone; the file carries the
    # whole version, with the usual links.
    set_target_properties(${name} PROPERTIES OUTPUT_NAME ${S_OUTPUT_NAME} VERSION ${PROJECT_VERSION}
                                             SOVERSION ${PROJECT_VERSION_MAJOR})
    # Linking an OBJECT library directly adds its objects and its usage
    # requirements (ICU, threads, libdl) alike.
    target_link_libraries(${name} PRIVATE ${libs})
    # The version script comes from the marks in the objects, written just
    # before each link (cmake/vyrexports.py); the export check reads the same
    # list, a library and one of its objects a line.
    set(objects "")
    foreach(l IN LISTS libs)
        list(APPEND objects "${l}\t$<JOIN:$<TARGET_OBJECTS:${l}>,\n${l}\t>")
    endforeach()
    list(JOIN objects "\n" objects)
    set(list ${CMAKE_CURRENT_BINARY_DIR}/${name}.objects)
    set(map ${CMAKE_CURRENT_BINARY_DIR}/${name}.map)
    string(TOUPPER "${S_OUTPUT_NAME}_${PROJECT_VERSION_MAJOR}" node)
    file(GENERATE OUTPUT ${list} CONTENT "${objects}\n")
    set_target_properties(${name} PROPERTIES VYR_OBJECT_LIST ${list} VYR_VERSION_NODE ${node}
        LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/vyrexports.py)
    find_package(Python3 REQUIRED COMPONENTS Interpreter)
    add_custom_command(TARGET ${name} PRE_LINK
        COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/cmake/vyrexports.py ${list} ${map} ${node}
        VERBATIM)
    # -Bsymbolic-functions: the library's calls to its own functions bind
    # inside it, so a host function of the same name as an export replaces
    # nothing in the library (and the calls skip the PLT). Data, the
    # exported classes' vtables and typeinfo among it, stays interposable,
    # so a copy relocation in the host is still the one object.
    target_link_options(${name} PRIVATE -Wl,--no-undefined -Wl,--version-script=${map} -Wl,-Bsymbolic-functions)
endfunction()

# The libraries a test or benchmark links: each listed one with its parts,
# less a part that the target builds again.
function(_vyr_link_objects target rebuilt)
    foreach(lib IN LISTS ARGN)
        get_property(parts GLOBAL PROPERTY VYR_PARTS_OF_${lib})
        foreach(l IN ITEMS ${lib} ${parts})
            if(NOT l STREQUAL rebuilt)
                target_link_libraries(${target} PRIVATE ${l})
            endif()
        endforeach()
    endforeach()
endfunction()

# Test sources are compiled in batches (cmake/vyrunity.py) of at most
# VYR_TEST_BATCH sources; 1 compiles each alone.
set(VYR_TEST_BATCH 8 CACHE STRING "Test sources compiled together in one translation unit (1: each alone)")
# ON builds and registers only the test sources that start threads (the
# ThreadSanitizer build runs nothing else); the others stay listed, uncompiled.
option(VYR_TEST_THREADED_ONLY "Build only the test sources that start threads" OFF)

function(vyr_test name)
    cmake_parse_arguments(T "" "REBUILDS" "LIBS;SOURCES" ${ARGN})
    set(all "")
    foreach(src IN LISTS T_SOURCES)
        cmake_path(ABSOLUTE_PATH src BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE OUTPUT_VARIABLE path)
        list(APPEND all ${path})
    endforeach()
    set(compiled "")
    set(listed "")
    if(VYR_TEST_THREADED_ONLY)
        # A source that starts no thread is still built when it adds tests
        # to a threaded suite (the threaded filter runs them too), holds
        # cases a driver runs in a child, sets the process up before main
        # (the load rows), or holds no tests at all.
        _vyr_threaded_suites(threaded ${all})
        string(REPLACE ":" ";" threaded "${threaded}")
        foreach(path IN LISTS all)
            set(keep TRUE)
            if(path MATCHES "_test\\.cpp$")
                _vyr_suites(suites ${path})
                file(READ ${path} text)
                if(suites AND NOT text MATCHES "__attribute__ *\\(\\( *constructor|AddGlobalTestEnvironment")
                    set(keep FALSE)
                endif()
                foreach(suite IN LISTS suites)
                    if("${suite}.*" IN_LIST threaded OR suite MATCHES "Child$")
                        set(keep TRUE)
                    endif()
                endforeach()
            endif()
            if(keep)
                list(APPEND compiled ${path})
            else()
                list(APPEND listed ${path})
            endif()
        endforeach()
    else()
        set(compiled ${all})
    endif()
    _vyr_test_batches(${name} units batched ${compiled})
    set_source_files_properties(${listed} ${batched} PROPERTIES HEADER_FILE_ONLY ON)
    add_executable(${name} ${units} ${listed} ${batched} ${VYR_TEST_SUPPORT})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}) # tests see private headers too
    _vyr_link_objects(${name} "${T_REBUILDS}" ${T_LIBS})
    if(T_REBUILDS)
        get_target_property(srcs ${T_REBUILDS} SOURCES)
        get_target_property(dir ${T_REBUILDS} SOURCE_DIR)
        list(TRANSFORM srcs PREPEND ${dir}/)
        target_sources(${name} PRIVATE ${srcs})
        set_target_properties(${name} PROPERTIES VYR_REBUILDS ${T_REBUILDS})
    endif()
    target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main)
    _vyr_register_tests(${name} ${compiled})
    set_property(GLOBAL APPEND PROPERTY VYR_CHECKED_TARGETS ${name})
endfunction()

# The translation units of a test executable: each batch of test sources as
# a generated file (rewritten at build time when a source changes), and the
# sources that must stay alone. <batched> receives the sources the batches
# hold.
function(_vyr_test_batches name units_out batched_out)
    set(tests ${ARGN})
    list(FILTER tests INCLUDE REGEX "_test\\.cpp$")
    set(others ${ARGN})
    list(FILTER others EXCLUDE REGEX "_test\\.cpp$")
    if(VYR_TEST_BATCH LESS_EQUAL 1 OR NOT tests)
        set(${units_out} ${ARGN} PARENT_SCOPE)
        set(${batched_out} "" PARENT_SCOPE)
        return()
    endif()
    find_package(Python3 REQUIRED COMPONENTS Interpreter)
    set(script ${PROJECT_SOURCE_DIR}/cmake/vyrunity.py)
    execute_process(COMMAND ${Python3_EXECUTABLE} ${script} plan ${VYR_TEST_BATCH} ${tests}
        OUTPUT_VARIABLE plan RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "${name}: vyrunity.py plan failed")
    endif()
    # A change to a source can take it out of its batch: plan again then.
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${script})
    string(REPLACE "\n" ";" lines "${plan}")
    set(units ${others})
    set(batched "")
    set(n 0)
    foreach(line IN LISTS lines)
        if(line MATCHES "^alone (.*)$")
            list(APPEND units ${CMAKE_MATCH_1})
        elseif(line MATCHES "^batch (.*)$")
            string(REPLACE " " ";" srcs "${CMAKE_MATCH_1}")
            set(out ${CMAKE_CURRENT_BINARY_DIR}/${name}.batches/batch${n}.cpp)
            add_custom_command(OUTPUT ${out}
                COMMAND ${Python3_EXECUTABLE} ${script} write ${out} ${srcs}
                DEPENDS ${script} ${srcs}
                COMMENT "Batching ${name} sources (${n})" VERBATIM)
            # GCC takes an included source for a header and warns of every
            # test class deriving from a fixture in an anonymous namespace.
            set_source_files_properties(${out} PROPERTIES COMPILE_OPTIONS -Wno-subobject-linkage)
            list(APPEND units ${out})
            list(APPEND batched ${srcs})
            math(EXPR n "${n} + 1")
        endif()
    endforeach()
    set(${units_out} ${units} PARENT_SCOPE)
    set(${batched_out} ${batched} PARENT_SCOPE)
endfunction()

set(VYR_THREAD_STARTS "std::thread|std::jthread|std::async|pthread_create|CreateThread|thrCThread")
# The suites a test source defines.
function(_vyr_suites out path)
    file(READ ${path} text)
    string(REGEX MATCHALL "\n(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)\\([A-Za-z0-9_]+," tests "${text}")
    set(suites "")
    foreach(t IN LISTS tests)
        string(REGEX REPLACE ".*\\(([A-Za-z0-9_]+),$" "\\1" suite "${t}")
        list(APPEND suites ${suite})
    endforeach()
    list(REMOVE_DUPLICATES suites)
    set(${out} ${suites} PARENT_SCOPE)
endfunction()

# The suites of the test sources that start threads, as a gtest filter: a
# source that names a thread-starting call anywhere puts all its suites there.
function(_vyr_threaded_suites out)
    set(filter "")
    foreach(src IN LISTS ARGN)
        if(NOT src MATCHES "\\.cpp$")
            continue()
        endif()
        cmake_path(ABSOLUTE_PATH src BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} OUTPUT_VARIABLE path)
        file(READ ${path} text)
        if(NOT text MATCHES "${VYR_THREAD_STARTS}")
            continue()
        endif()
        _vyr_suites(suites ${path})
        foreach(suite IN LISTS suites)
            # A parameterised suite's names carry the instantiation's prefix.
            list(APPEND filter "${suite}.*" "*/${suite}.*")
        endforeach()
    endforeach()
    list(REMOVE_DUPLICATES filter)
    list(JOIN filter ":" joined)
    set(${out} "${joined}" PARENT_SCOPE)
endfunction()

# Registers an executable's tests with CTest, those of threaded suites with the
# label "threads". Suites named *Child run only inside a process that their
# driver test starts, so they are never registered. VYR_TEST_PROCESS decides
# the processes: "test", one for each test (a failure names its test), or
# "executable", one for each executable and label (far fewer starts).
set(VYR_TEST_PROCESS test CACHE STRING "How CTest runs the tests: one process per test or per executable")
set_property(CACHE VYR_TEST_PROCESS PROPERTY STRINGS test executable)
# In "executable" mode each group of tests is split into this many shards,
# each a process of its own, so CTest can run them side by side. A shard is a
# filter over whole suites, never GoogleTest's sharding variables: children
# the tests start inherit the environment and must run what they ask for.
set(VYR_TEST_SHARDS 1 CACHE STRING "Processes per executable and label in the executable mode")

# The suites of the sources, as filter patterns (a parameterised suite's names
# carry the instantiation's prefix), dealt out source by source to <n> lists
# named <out>0 ... in the caller; a suite split over sources goes to one.
function(_vyr_deal_suites out n)
    set(k 0)
    set(seen "")
    foreach(i RANGE ${n})
        set(${out}${i} "")
    endforeach()
    foreach(path IN LISTS ARGN)
        _vyr_suites(suites ${path})
        list(FILTER suites EXCLUDE REGEX "Child$") # run only by their drivers
        list(REMOVE_ITEM suites ${seen} "")
        if(NOT suites)
            continue()
        endif()
        list(APPEND seen ${suites})
        foreach(suite IN LISTS suites)
            list(APPEND ${out}${k} "${suite}.*" "*/${suite}.*")
        endforeach()
        math(EXPR k "(${k} + 1) % ${n}")
    endforeach()
    foreach(i RANGE ${n})
        set(${out}${i} "${${out}${i}}" PARENT_SCOPE)
    endforeach()
endfunction()

# The sources are absolute paths.
function(_vyr_register_tests name)
    set(sources ${ARGN})
    _vyr_threaded_suites(threaded ${sources})
    set(children "*Child.*")
    set(threaded_sources "")
    set(plain_sources "")
    foreach(path IN LISTS sources)
        file(READ ${path} text)
        if(text MATCHES "${VYR_THREAD_STARTS}")
            list(APPEND threaded_sources ${path})
        else()
            list(APPEND plain_sources ${path})
        endif()
    endforeach()
    if(threaded)
        set(groups threads)
        if(NOT VYR_TEST_THREADED_ONLY)
            list(APPEND groups plain)
        endif()
        add_dependencies(vyr_threaded_tests ${name})
    elseif(VYR_TEST_THREADED_ONLY)
        return()
    else()
        set(groups plain)
    endif()
    foreach(group IN LISTS groups)
        # A filter is "positive-negative"; the plain group is what the
        # threaded one does not take, less the children.
        if(group STREQUAL "threads")
            set(tname ${name}.threads)
            set(pos "${threaded}")
            set(neg "${children}")
            set(labels LABELS threads)
            set(own ${threaded_sources})
        else()
            set(tname ${name})
            set(pos "")
            set(neg "${children}")
            if(threaded)
                set(neg "${threaded}:${children}")
            endif()
            set(labels "")
            set(own ${plain_sources})
        endif()
        set(shards 1)
        if(VYR_TEST_PROCESS STREQUAL "executable" AND VYR_TEST_SHARDS GREATER 1)
            set(shards ${VYR_TEST_SHARDS})
        endif()
        if(NOT VYR_TEST_PROCESS STREQUAL "executable")
            gtest_discover_tests(${name} TEST_FILTER "${pos}-${neg}" DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 ${labels})
        elseif(shards EQUAL 1)
            add_test(NAME ${tname} COMMAND ${name} --gtest_filter=${pos}-${neg})
            set_tests_properties(${tname} PROPERTIES TIMEOUT 1200 ${labels})
        else()
            # Shards 0 to n-2 take the suites dealt to them; the last takes
            # the rest of the group, so a test the scan of the sources missed
            # still runs, once.
            math(EXPR last "${shards} - 1")
            _vyr_deal_suites(dealt ${last} ${own})
            set(taken "")
            set(i 0)
            while(i LESS last)
                if(dealt${i})
                    list(APPEND taken ${dealt${i}})
                    list(JOIN dealt${i} ":" mine)
                    add_test(NAME ${tname}.shard${i} COMMAND ${name} --gtest_filter=${mine}-${neg})
                    set_tests_properties(${tname}.shard${i} PROPERTIES TIMEOUT 1200 ${labels})
                endif()
                math(EXPR i "${i} + 1")
            endwhile()
            list(JOIN taken ":" others)
            if(others)
                set(others ":${others}")
            endif()
            add_test(NAME ${tname}.shard${last} COMMAND ${name} --gtest_filter=${pos}-${neg}${others})
            set_tests_properties(${tname}.shard${last} PROPERTIES TIMEOUT 1200 ${labels})
        endif()
    endforeach()
endfunction()

function(vyr_bench name)
    cmake_parse_arguments(B "" "" "SOURCES" ${ARGN})
    get_property(libs GLOBAL PROPERTY VYR_OBJECT_LIBS)
    if(VYR_BUILD_BENCH)
        add_executable(${name} ${B_SOURCES})
    else()
        add_executable(${name} EXCLUDE_FROM_ALL ${B_SOURCES})
    endif()
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PRIVATE ${libs} benchmark::benchmark_main)
    set_property(GLOBAL APPEND PROPERTY VYR_CHECKED_TARGETS ${name})
endfunction()

# A libFuzzer target over every OBJECT library. Built (with clang, the whole
# tree instrumented) only when VYR_BUILD_FUZZ is on; always declared, so the
# build checks see its sources.
function(vyr_fuzz name)
    cmake_parse_arguments(F "" "" "SOURCES" ${ARGN})
    get_property(libs GLOBAL PROPERTY VYR_OBJECT_LIBS)
    if(VYR_BUILD_FUZZ)
        add_executable(${name} ${F_SOURCES})
        target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    else()
        add_executable(${name} EXCLUDE_FROM_ALL ${F_SOURCES})
    endif()
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PRIVATE ${libs})
    set_property(GLOBAL APPEND PROPERTY VYR_CHECKED_TARGETS ${name})
endfunction()

# The manifest: for every declared target its kind, absolute sources, the
# libraries it links, its objects and private headers (libraries) and what it
# rebuilds.
function(_vyr_json_list out)
    set(items "")
    foreach(i IN LISTS ARGN)
        list(APPEND items "\"${i}\"")
    endforeach()
    list(JOIN items ", " joined)
    set(${out} "[${joined}]" PARENT_SCOPE)
endfunction()

function(vyr_write_build_manifest path)
    get_property(libs GLOBAL PROPERTY VYR_OBJECT_LIBS)
    get_property(others GLOBAL PROPERTY VYR_CHECKED_TARGETS)
    set(entries "")
    foreach(t IN LISTS libs others)
        get_target_property(type ${t} TYPE)
        get_target_property(dir ${t} SOURCE_DIR)
        get_target_property(srcs ${t} SOURCES)
        set(abs "")
        foreach(s IN LISTS srcs)
            if(s MATCHES "^\\$<")
                continue() # objects of other targets, not files
            endif()
            cmake_path(ABSOLUTE_PATH s BASE_DIRECTORY ${dir} NORMALIZE OUTPUT_VARIABLE a)
            list(APPEND abs ${a})
        endforeach()
        _vyr_json_list(sources_json ${abs})
        set(links "")
        get_target_property(ll ${t} LINK_LIBRARIES)
        foreach(l IN LISTS ll)
            if(l IN_LIST libs)
                list(APPEND links ${l})
            endif()
        endforeach()
        _vyr_json_list(links_json ${links})
        get_target_property(part ${t} VYR_PART_OF)
        get_target_property(rebuilds ${t} VYR_REBUILDS)
        foreach(v part rebuilds)
            if(NOT ${v})
                set(${v} "")
            endif()
        endforeach()
        set(private "")
        if(type STREQUAL "OBJECT_LIBRARY")
            set(kind library)
            set(objects "[\"$<JOIN:$<TARGET_OBJECTS:${t}>,\"$<COMMA> \">\"]")
            if(NOT part)
                get_target_property(private ${t} VYR_PRIVATE_HEADERS)
                if(NOT private)
                    set(private "")
                endif()
            endif()
        else()
            set(kind executable)
            set(objects "[]")
        endif()
        _vyr_json_list(private_json ${private})
        list(APPEND entries "    {\"name\": \"${t}\", \"kind\": \"${kind}\", \"part_of\": \"${part}\", \"rebuilds\": \"${rebuilds}\",\n     \"links\": ${links_json},\n     \"sources\": ${sources_json},\n     \"objects\": ${objects}, \"private_headers\": ${private_json}}")
    endforeach()
    list(JOIN entries ",\n" body)
    file(GENERATE OUTPUT ${path} CONTENT "{\"root\": \"${PROJECT_SOURCE_DIR}\", \"binary\": \"${PROJECT_BINARY_DIR}\",\n \"targets\": [\n${body}\n]}\n")
endfunction()
