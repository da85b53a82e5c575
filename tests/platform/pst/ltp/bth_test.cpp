int dummy_bth_test;
