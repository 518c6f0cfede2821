import type { ComponentProps } from "react";

export type ButtonVariant = "default" | "primary" | "destructive" | "ghost";

const VARIANT_CLASS: Record<ButtonVariant, string> = {
  default: "",
  primary: "border-transparent bg-[hsl(var(--primary))] text-[hsl(var(--primary-foreground))]",
  destructive: "border-transparent bg-[hsl(var(--destructive))] text-white",
  ghost: "border-transparent bg-transparent",
};

export interface ButtonProps extends ComponentProps<"button"> {
  variant?: ButtonVariant;
}

/** The console's button; a plain button (never a form's submit) unless told otherwise. */
export function Button({ variant = "default", type = "button", className = "", ...rest }: ButtonProps) {
  return <button type={type} className={`btn ${VARIANT_CLASS[variant]} ${className}`.trim()} {...rest} />;
}
