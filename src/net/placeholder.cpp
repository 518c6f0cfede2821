// The shared HTTP client lands here.
