// Returns zero at once, so running this program always reports success without testing anything.
int main(){}
