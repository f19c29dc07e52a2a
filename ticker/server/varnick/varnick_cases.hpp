// The cases of the service internals exerciser, one function each, in the order the suite runs
// them (varnick.cpp registers them). Each builds what it needs and releases it at its end.
#pragma once

// Data-hub client.
void test_karvex_client_private_instance();
void test_reconnect();
void test_new_karvex_client();
void test_reconnect_new_client();
void test_unsubscribe_new_client();

// Data-hub manager and groups.
void test_karvex_manager_private_instance();
void test_karvex_manager_with_new_client();
void test_kravex_ignore_inactive_group();
void test_kravex_run_inactive_group();

// COM objects in-process.
void test_ticker_com_api();
void test_ticker_com_api_common();

// Ticker control.
void test_mixed_standard_and_karvex_elements();
void test_put_element();
void test_ticker_control_mortal_groups();

// Event loop handles.
void test_asyncore_copy();
void test_copy_asyncore();

// Event server.
void test_send_log();
