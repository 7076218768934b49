# nlohmann-json and flatbuffers are used as headers only. Just their two folders are linked into the build tree: the
# rest of the host's include folder holds Linux headers, which must never reach a Windows compilation.
find_path(NLOHMANN_JSON_ROOT nlohmann/json.hpp PATHS /usr/include REQUIRED)
find_path(FLATBUFFERS_ROOT flatbuffers/flatbuffers.h PATHS /usr/include REQUIRED)
find_program(FLATC flatc REQUIRED)

set(third_party ${PROJECT_BINARY_DIR}/third_party)
file(MAKE_DIRECTORY ${third_party})
file(CREATE_LINK ${NLOHMANN_JSON_ROOT}/nlohmann ${third_party}/nlohmann SYMBOLIC)
file(CREATE_LINK ${FLATBUFFERS_ROOT}/flatbuffers ${third_party}/flatbuffers SYMBOLIC)

# Every schemas/name.fbs becomes "schemas/name_generated.h".
file(GLOB schemas CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/schemas/*.fbs)
set(generated ${PROJECT_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${generated}/schemas)
foreach(schema IN LISTS schemas)
    cmake_path(GET schema STEM name)
    set(header ${generated}/schemas/${name}_generated.h)
    add_custom_command(OUTPUT ${header}
        COMMAND ${FLATC} --cpp --cpp-std c++17 --scoped-enums --gen-object-api --gen-mutable --no-warnings
                -o ${generated}/schemas ${schema}
        DEPENDS ${schemas}
        VERBATIM)
    list(APPEND schema_headers ${header})
endforeach()
add_custom_target(orvane_schemas DEPENDS ${schema_headers})

add_library(orvane_dependencies INTERFACE)
add_dependencies(orvane_dependencies orvane_schemas)
target_include_directories(orvane_dependencies SYSTEM INTERFACE ${third_party} ${generated})
target_compile_definitions(orvane_dependencies INTERFACE JSON_NO_IO)
