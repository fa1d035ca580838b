// libssh 0.10 loses one agent reply buffer (about 540 bytes) inside ssh_userauth_agent when the
// agent refuses a signature, which the agent tests do on purpose. libssh is built without frame
// pointers, so the leak's stack ends at ssh_buffer_new; the program itself never calls it, so
// leaked sessions, keys and channels still show.
extern "C" const char* __lsan_default_suppressions() { return "leak:ssh_buffer_new\n"; }
