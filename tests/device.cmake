zorvel_test(tst_Poller zorvel_device)
zorvel_test(tst_Commands zorvel_device)
