target_link_libraries(bench_blockhandoff PRIVATE OpenSSL::Crypto)
