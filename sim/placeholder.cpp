// Placeholder so that the simulator library has a source until the simulator lands.
int HostsimPlaceholder() { return 0; }
