# Run as a script (cmake -P) after the Thrift compiler: the generated clients read on after a
# reply of the wrong message type or name (the synchronous client then takes the next message as
# its result, the concurrent one misses a wrong type). This inserts the refusal the service's
# clients are meant to give, a TProtocolException INVALID_DATA, after every such skipped reply,
# and fails when the number of places differs from three per two-way method (two in the
# synchronous client, one in the concurrent client), so that another generator cannot slip
# through unnoticed.
#   -DSERVICE=<.thrift file>  -DINPUT=<generated service .cpp>  -DOUTPUT=<patched .cpp>
foreach(var SERVICE INPUT OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "PatchClients.cmake needs -D${var}=...")
  endif()
endforeach()

# Two-way methods: the service's method lines that are not oneway, one method per line.
file(STRINGS "${SERVICE}" lines)
set(in_service FALSE)
set(two_way 0)
foreach(line IN LISTS lines)
  if(line MATCHES "^service ")
    set(in_service TRUE)
  elseif(in_service AND line MATCHES "^}")
    break()
  elseif(in_service AND line MATCHES "^  [A-Za-z]" AND NOT line MATCHES "^  oneway ")
    math(EXPR two_way "${two_way} + 1")
  endif()
endforeach()
math(EXPR expected "3 * ${two_way}")

file(READ "${INPUT}" text)
set(throw_marker "TProtocolException::INVALID_DATA\\)")
string(REGEX MATCHALL "${throw_marker}" before "${text}")

# A skipped reply that is not followed by a throw before its block closes.
set(skipped "(iprot_->skip\\(::apache::thrift::protocol::T_STRUCT\\);\n *iprot_->readMessageEnd\\(\\);\n *iprot_->getTransport\\(\\)->readEnd\\(\\);\n)( *)}")
set(refusal "throw ::apache::thrift::protocol::TProtocolException(::apache::thrift::protocol::TProtocolException::INVALID_DATA);")
string(REGEX REPLACE "${skipped}" "\\1\\2  ${refusal}\n\\2}" text "${text}")

string(REGEX MATCHALL "${throw_marker}" after "${text}")
list(LENGTH before count_before)
list(LENGTH after count_after)
math(EXPR patched "${count_after} - ${count_before}")
if(NOT patched EQUAL expected)
  message(FATAL_ERROR "${INPUT}: a refusal was inserted in ${patched} places, expected ${expected} "
                      "(3 for each of ${two_way} two-way methods). The Thrift generator's client code has "
                      "changed: review rpc/PatchClients.cmake against it.")
endif()
file(WRITE "${OUTPUT}" "${text}")
message(STATUS "Client replies of the wrong type or name refused: patched ${patched} places")
