target_link_libraries(${bname} PRIVATE zorvek_calls OpenSSL::Crypto)
