# Included by CTest after the discovered browse_netns_test cases: they share
# the machine's one avahi-daemon.
if(browse_netns_test_TESTS)
  set_tests_properties(${browse_netns_test_TESTS} PROPERTIES
    RESOURCE_LOCK avahi
    TIMEOUT 300)
endif()
