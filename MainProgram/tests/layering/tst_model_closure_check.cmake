cmake_minimum_required(VERSION 3.25)
# Configures the closure project once per case and checks that the configure fails exactly
# where a widget library reaches the model, naming the way it came.
#   cmake -DPROJECT_DIR=... -DCHECK_FILE=... -DWORK_DIR=... -DGENERATOR=... -P this file
set(cases
  # case      expect  text the failure must show
  "direct|fail|model -> Qt6::Widgets"
  "private|fail|model -> store -> widgetry"
  "interface|fail|model -> store -> helpers -> Qt6::Widgets"
  "alias|fail|model -> store -> widgetry"
  "file|fail|libQt6Widgets.so.6"
  "later|fail|model -> store -> widgetry"
  "clean|pass|")
set(failures 0)
set(passed 0)
foreach(row IN LISTS cases)
  string(REPLACE "|" ";" row "${row}")
  list(GET row 0 name)
  list(GET row 1 expect)
  list(LENGTH row fields)
  set(text "")
  if(fields GREATER 2)
    list(GET row 2 text)
  endif()
  set(build ${WORK_DIR}/${name})
  file(REMOVE_RECURSE ${build})
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${PROJECT_DIR} -B ${build} -G ${GENERATOR}
            -DCASE=${name} -DCHECK_FILE=${CHECK_FILE}
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(all "${out}${err}")
  set(ok TRUE)
  if(expect STREQUAL "fail")
    if(result EQUAL 0)
      set(ok FALSE)
      message(STATUS "${name}: the configure passed; it must fail")
    elseif(NOT all MATCHES "model must not link")
      set(ok FALSE)
      message(STATUS "${name}: failed without the check's message:\n${all}")
    else()
      string(FIND "${all}" "${text}" at)
      if(at EQUAL -1)
        set(ok FALSE)
        message(STATUS "${name}: the message does not show \"${text}\":\n${all}")
      endif()
    endif()
  elseif(NOT result EQUAL 0)
    set(ok FALSE)
    message(STATUS "${name}: the configure failed; it must pass:\n${all}")
  endif()
  if(ok)
    math(EXPR passed "${passed} + 1")
    message(STATUS "${name}: ok")
  else()
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK_DIR})
message(STATUS "${passed} passed, ${failures} failed")
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} of the closure check's cases went wrong")
endif()
