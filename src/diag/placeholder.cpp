// Diagnostics land here.
