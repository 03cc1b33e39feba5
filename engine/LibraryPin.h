#pragma once

namespace kolvane
{
/** Keeps the system web view libraries loaded until the process exits.

    The framework opens them when a web view is first created and closes them again when its
    last user goes away; their JavaScript engine still has worker threads running at that point,
    so unloading them crashes the host later. Opening them once more with "never unload" makes
    that close harmless. Called by the editor before its web view exists, so an instance that never
    shows its page never loads them. Safe to call any number of times; does nothing where they are
    missing. */
void pinWebViewLibraries();
} // namespace kolvane
