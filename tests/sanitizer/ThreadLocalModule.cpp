// A module with a small block of dynamic thread-local storage, loaded at run time like a plug-in.
thread_local char block[97] = { 1 };

extern "C" __attribute__ ((visibility ("default"))) char* touchBlock()
{
    return block;
}
