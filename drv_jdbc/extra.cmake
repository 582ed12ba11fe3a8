# The driver's Java support classes: compiled at build time from the .java
# files of drv_jdbc/'s rooms (class files for Java 8 and later) and carried
# in the library as bytes.
# Included by krs_add_folder with `target` = krs_jdbc.
# Each class's source sits in the room of the C++ that defines, calls or
# trains it; javac places the class files by package.
set(_krs_jd ${CMAKE_SOURCE_DIR}/drv_jdbc)
set(_krs_jsrc ${_krs_jd}/xa/XAXid.java ${_krs_jd}/core/KRSClassLoader.java
              ${_krs_jd}/stmt/RowBlockReader.java ${_krs_jd}/stmt/ParamBatchFiller.java
              ${_krs_jd}/vm/ClassArchiveTrainer.java ${_krs_jd}/stmt/ResultDescriber.java
              ${_krs_jd}/core/ResultDrain.java ${_krs_jd}/vm/TraceLogHandler.java
              ${_krs_jd}/catalog/CatalogColumns.java ${_krs_jd}/core/SaslPrep.java)
set(_krs_jout ${CMAKE_BINARY_DIR}/java_classes)
set(_krs_jcls ${_krs_jout}/kestrune/support/XAXid.class
              ${_krs_jout}/kestrune/support/KRSClassLoader.class
              ${_krs_jout}/kestrune/support/RowBlockReader.class
              ${_krs_jout}/kestrune/support/ParamBatchFiller.class
              ${_krs_jout}/kestrune/support/ClassArchiveTrainer.class
              ${_krs_jout}/kestrune/support/ResultDescriber.class
              ${_krs_jout}/kestrune/support/ResultDrain.class
              ${_krs_jout}/kestrune/support/TraceLogHandler.class
              ${_krs_jout}/kestrune/support/CatalogColumns.class
              ${_krs_jout}/org/postgresql/shaded/com/ongres/saslprep/SaslPrep.class)
set(_krs_jcpp ${CMAKE_BINARY_DIR}/generated/krs_java_classes.cpp)

add_custom_command(
  OUTPUT ${_krs_jcls}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_krs_jout}
  COMMAND ${Java_JAVAC_EXECUTABLE} --release 8 -nowarn -Xlint:-options -encoding UTF-8
          -d ${_krs_jout} ${_krs_jsrc}
  DEPENDS ${_krs_jsrc}
  COMMENT "Compiling the driver's Java support classes"
  VERBATIM)

add_custom_command(
  OUTPUT ${_krs_jcpp}
  COMMAND ${CMAKE_COMMAND} -DOUT=${_krs_jcpp}
          "-DCLASSES=XAXid=${_krs_jout}/kestrune/support/XAXid.class|KRSClassLoader=${_krs_jout}/kestrune/support/KRSClassLoader.class|RowBlockReader=${_krs_jout}/kestrune/support/RowBlockReader.class|ParamBatchFiller=${_krs_jout}/kestrune/support/ParamBatchFiller.class|ClassArchiveTrainer=${_krs_jout}/kestrune/support/ClassArchiveTrainer.class|ResultDescriber=${_krs_jout}/kestrune/support/ResultDescriber.class|ResultDrain=${_krs_jout}/kestrune/support/ResultDrain.class|TraceLogHandler=${_krs_jout}/kestrune/support/TraceLogHandler.class|CatalogColumns=${_krs_jout}/kestrune/support/CatalogColumns.class|SaslPrep=${_krs_jout}/org/postgresql/shaded/com/ongres/saslprep/SaslPrep.class"
          -P ${CMAKE_SOURCE_DIR}/drv_jdbc/embed_classes.cmake
  DEPENDS ${_krs_jcls} ${CMAKE_SOURCE_DIR}/drv_jdbc/embed_classes.cmake
  COMMENT "Embedding the Java support classes"
  VERBATIM)

target_sources(${target} PRIVATE ${_krs_jcpp})
